#!/usr/bin/env bash
# Whether the screen left alone still shows what the page draws: a
# screenshot of the program at rest is compared with one taken after a
# one-pixel mouse move has drawn a whole frame (ImageMagick's AE metric:
# the pixels that differ).
#   disk_filled    Pick Destination, its disk (a 16 MB tmpfs) filled from outside
#   disk_freed     the same, the disk freed again
#   install_23     Install with 23 streams (--server_clone=20), the mirror
#                  stopped so that the rates barely move (three tries)
# Needs unshare with mount namespaces (root), xdotool and ImageMagick.
# Usage: stale_screens.sh <build folder> [folder to keep the screenshots in]
set -euo pipefail
build=$(cd "$1" && pwd); keep=${2:-}
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/lib.sh"
bench_start python3 Xvfb xdotool import compare unshare
start_x
# Slow mirrors keep the install running.
slow=()
for m in mirror1 mirror2 mirror3; do slow+=(--fault "$m.volarix.example=slow:16000"); done
python3 "$src/tools/demo-mirror" --generate "$work/p" --full-speed --bulk-files 200 --bulk-kb 64 \
  --port-file "$work/port" --lifetime 3600 "${slow[@]}" >/dev/null 2>&1 &
mirror_pid=$!; pids+=($!)
for _ in $(seq 1200); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "the demo mirror did not start"; exit 1; }
port=$(cat "$work/port")

run=$work/run
desktop=$run/home/Desktop
mkdir -p "$desktop" "$run/data" "$run/tmp"
cp "$build/volarix-installer" "$run/"
trace=$run/trace.jsonl
program() {  # extra program options
  rm -f "$trace"
  (cd "$run" && HOME="$run/home" XDG_DATA_HOME="$run/data" TMPDIR="$run/tmp" VLX_TRACE="$trace" \
    LIBGL_ALWAYS_SOFTWARE=1 exec unshare -m sh -c 'mount -t tmpfs -o size=16m tmpfs "$0" && exec "$@"' \
    "$desktop" ./volarix-installer --qa_script --pref:_proxy_host=127.0.0.1 "--pref:_proxy_port=$port" \
    "--pref:_proxy_port_int=$port" "$@" >"$run/output.txt" 2>&1) &
  prog=$!; pids+=($!)
}
click() { xdotool mousemove "$1" "$2" click 1 mousemove 700 300; }
shot() { import -window root -crop 800x600+0+0 "$1"; }
# The screen at rest against a whole frame a moment later.
differs() {
  shot "$work/rest.png"
  xdotool mousemove_relative 1 0
  sleep 0.3
  shot "$work/whole.png"
  compare -metric AE "$work/rest.png" "$work/whole.png" null: 2>&1 || true
}
kept() {  # $1: the case's name
  [ -z "$keep" ] && return 0
  mkdir -p "$keep"
  cp "$work/rest.png" "$keep/$1-rest.png"
  cp "$work/whole.png" "$keep/$1-whole.png"
}
to_pick_destination() {
  walk_to_license
  click 740 577
  wait_for '"page":"pick_destination".*"buttons":"C' 120
}

program
to_pick_destination
sleep 2
fill=/proc/$prog/root$desktop/fill
head -c 16M /dev/zero >"$fill" 2>/dev/null || true
sleep 2
echo "disk_filled pixels=$(differs)"
kept disk_filled
sleep 2
rm -f "$fill"
sleep 2
echo "disk_freed pixels=$(differs)"
kept disk_freed
kill "$prog"; wait "$prog" 2>/dev/null || true

program --server_clone=20
to_pick_destination
click 740 577
wait_for '"page":"install".*"text":"About' 60
sleep 3
# Stopped transfers leave only the rates, each done / elapsed in whole KB
# a second, to change: after a while each text changes once in seconds.
kill -STOP "$mirror_pid"
sleep 45
# Each try's move draws whole frames for a second: the next try waits
# longer, and finds only what went stale since.
tries=""
for i in 1 2 3; do
  n=$(differs)
  kept "install_23-$i"
  tries="$tries${tries:+,}$n"
  sleep 3
done
kill -CONT "$mirror_pid"
echo "install_23 pixels=$tries (the first after 45 s at rest)"
kill "$prog"; wait "$prog" 2>/dev/null || true
