#!/usr/bin/env bash
# The engine alone (install_bench) against the whole program clicked
# through its pages under a private X server, on one generated product from
# the three mirrors of the demo mirror, in interleaved rounds. The program's
# time runs from entering Install to reaching Finish, read from its trace.
# Prints each round, then the min and median of both and their ratio.
#   bench/engine_vs_program.sh BUILD_DIR [ROUNDS] [FILES] [KB_EACH]
#   bench/engine_vs_program.sh BUILD_DIR ROUNDS small   (5,000 files of 16 KB)
# The defaults (287 files of 720 KB, about 207 MB) are the reference
# product. Needs python3, Xvfb and xdotool; installs nothing.
set -euo pipefail
build=$(cd "$1" && pwd); rounds=${2:-5}; files=${3:-287}; kb=${4:-720}
if [ "$files" = small ]; then files=5000; kb=16; fi
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
for tool in python3 Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }
done

. "$src/bench/lib.sh"
start_mirror_and_x "$files" "$kb"
servers=()
for m in 1 2 3; do servers+=(--server "mirror$m.volarix.example/volarix/demo_10/"); done

engine() {  # prints seconds
  rm -rf "$work/dest"
  "$build/bench/install_bench" --directory "$work/p/directory.txt" "${servers[@]}" \
    --proxy "127.0.0.1:$port" --dest "$work/dest" | tail -1 | sed 's/.*seconds=\([0-9.]*\).*/\1/'
}

program() {  # prints seconds from Install to Finish
  local run=$work/run
  rm -rf "$run"
  mkdir -p "$run/home/Desktop" "$run/data"
  cp "$build/volarix-installer" "$run/"
  local trace=$run/trace.jsonl
  (cd "$run" && HOME="$run/home" XDG_DATA_HOME="$run/data" VLX_TRACE="$trace" \
    LIBGL_ALWAYS_SOFTWARE=1 exec ./volarix-installer --pref:_proxy_host=127.0.0.1 \
    "--pref:_proxy_port=$port" "--pref:_proxy_port_int=$port" >/dev/null 2>&1) &
  local pid=$!
  wait_for() {
    local end=$((SECONDS + ${2:-60}))
    until grep -q -- "$1" "$trace" 2>/dev/null; do
      [ $SECONDS -lt $end ] || { echo "no trace line like $1" >&2; kill "$pid"; exit 1; }
      sleep 0.02
    done
  }
  click() { xdotool mousemove "$1" "$2" click 1; }
  wait_for '"page":"welcome"'
  click 740 577
  wait_for '"page":"license"'
  click 250 300
  wait_for '"page":"license".*"buttons":"CB"'
  click 740 577
  wait_for '"page":"pick_destination".*"buttons":"C'
  click 740 577
  wait_for '"page":"install"' 60
  wait_for '"page":"finish"' 1200
  local t0 t1
  t0=$(grep -m1 '"page":"install"' "$trace" | sed 's/^{"t":\([0-9.]*\),.*/\1/')
  t1=$(grep -m1 '"page":"finish"' "$trace" | sed 's/^{"t":\([0-9.]*\),.*/\1/')
  click 740 577
  wait "$pid" 2>/dev/null || true
  python3 -c 'import sys; print("%.3f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$t0" "$t1"
}

engine >/dev/null  # the mirror builds each archive once; warm it for both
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
