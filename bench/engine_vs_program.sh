#!/usr/bin/env bash
# The engine alone (install_bench) against the whole program clicked
# through its pages under a private X server, on one generated product that
# nginx serves on loopback as three mirrors, in interleaved rounds. The
# program's time runs from entering Install to reaching Finish, read from
# its trace; the engine's is its own install loop.
# Prints each round, then the min and median of both and their ratio.
#   bench/engine_vs_program.sh BUILD_DIR [ROUNDS] [FILES] [KB_EACH]
#   bench/engine_vs_program.sh BUILD_DIR ROUNDS small   (5,000 files of 16 KB)
# The defaults (287 files of 720 KB, about 207 MB) are the reference
# product. Needs nginx, curl, python3, Xvfb and xdotool; installs nothing.
set -euo pipefail
build=$(cd "$1" && pwd); rounds=${2:-5}; files=${3:-287}; kb=${4:-720}
if [ "$files" = small ]; then files=5000; kb=16; fi
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/lib.sh"
bench_start nginx curl python3 Xvfb xdotool
start_nginx_mirror "$files" "$kb"
start_x
servers=()
for m in 1 2 3; do servers+=(--server "mirror$m.volarix.example/volarix/demo_10/"); done

engine() {  # prints seconds
  rm -rf "$work/dest"; sync
  "$build/bench/install_bench" --directory "$work/p/directory.txt" "${servers[@]}" \
    --proxy "127.0.0.1:$port" --dest "$work/dest" | tail -1 | sed 's/.*seconds=\([0-9.]*\).*/\1/'
}

program() {  # seconds from Install to Finish
  rm -rf "$work/run"; sync
  click_program_through "$build" "$work/run"
}

engine >/dev/null  # the page cache holds the mirror's files for every round
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/times"
for r in $(seq "$rounds"); do
  e=$(engine); p=$(program)
  echo "round=$r engine_seconds=$e program_seconds=$p" | tee -a "$work/times"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/times" "$files" "$kb" <<'PY'
import re, statistics, sys
e, p = [], []
for line in open(sys.argv[1]):
    d = dict(kv.split("=") for kv in line.split())
    e.append(float(d["engine_seconds"])); p.append(float(d["program_seconds"]))
print("files=%s kb=%s engine_min=%.3f engine_median=%.3f program_min=%.3f program_median=%.3f "
      "ratio_min=%.2f ratio_median=%.2f" % (sys.argv[2], sys.argv[3], min(e), statistics.median(e), min(p),
      statistics.median(p), min(p) / min(e), statistics.median(p) / statistics.median(e)))
PY
