#!/usr/bin/env bash
# What a frame, a byte received and a byte written each cost: the CPU of a
# `perf record -g` span split by where it went, over the frames presented
# and the bytes received and written per second (counted in a span of
# their own, bench/idle_cpu.sh with BENCH_COUNT=1).
#   frame     the rasterizer's threads and libraries, the X connection, and
#             the program's own drawing code
#   received  socket reads, polls and the HTTP client
#   written   file writes, creations and deletions, reading the archive
#             back, inflating, hashing
#   other     the rest (scheduling, allocation, ...)
# Usage: cost_split.sh PERF_DATA CORE_PERCENT FRAMES_PER_S RECEIVED_MBPS WRITTEN_MBPS [WHAT]
set -euo pipefail
perf report -i "$1" --no-children -g none --stdio --sort comm,dso,parent,sym -t ';' \
  -p 'ksys_[a-z]+|vfs_[a-z]+|__x64_sys_[a-z0-9_]+|do_sys_poll|asm_exc_page_fault|do_filp_open' 2>/dev/null |
  python3 -c '
import re, sys
core, fps, rx, wx = (float(a) for a in sys.argv[1:5])
what = sys.argv[5] if len(sys.argv) > 5 else ""
share = {"frame": 0.0, "received": 0.0, "written": 0.0, "other": 0.0}
drawing = re.compile(r"OGL_|font|glyph|BTN_|wizard_frame|draw|LANG_|changed_rows|TEX_|tex_|note_")
receiving = re.compile(r"net_|http|PCSB|socket|stream_turn|engine_wait|install_step|install_slice")
writing = re.compile(r"MD5|md5|inflate|zip|unz|crc|pending_file|expansion|put_in_place|FILE_")
net_calls = re.compile(r"recv|poll|send|select|sock")
file_calls = re.compile(r"write|read|open|unlink|rename|lseek|close|truncate|page_fault|filp|fsync|statx|newfstat")
for line in sys.stdin:
    f = [x.strip() for x in line.split(";")]
    if len(f) < 5 or not f[0].endswith("%"):
        continue
    pct, comm, dso, parent, sym = float(f[0][:-1]), f[1], f[2], f[3], f[4]
    if comm.startswith("llvmpipe") or re.search(r"swrast|JIT|libX|libxcb|libGL|libOpenGL|libglapi|glfw", dso):
        k = "frame"
    elif dso == "[kernel.kallsyms]":
        k = "received" if net_calls.search(parent) else "written" if file_calls.search(parent) else "other"
    elif re.search(r"libz|libdeflate|minizip", dso):
        k = "written"
    elif drawing.search(sym):
        k = "frame"
    elif receiving.search(sym):
        k = "received"
    elif writing.search(sym):
        k = "written"
    else:
        k = "other"
    share[k] += pct / 100
total = sum(share.values()) or 1
ms = lambda k: 10 * core * share[k] / total  # CPU ms per second
print("%s cost_split frame=%.0f%% received=%.0f%% written=%.0f%% other=%.0f%% | per frame %.1f ms, per MB received %.1f ms, per MB written %.1f ms" % (
    what, 100 * share["frame"] / total, 100 * share["received"] / total, 100 * share["written"] / total,
    100 * share["other"] / total, ms("frame") / fps if fps else 0,
    ms("received") / rx if rx else 0, ms("written") / wx if wx else 0))
' "$2" "$3" "$4" "$5" "${6:-}"
