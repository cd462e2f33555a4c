#!/usr/bin/env bash
# The program at rest (no input, nothing moving) under Xvfb: its CPU time
# over a span of seconds, as a share of one core, on Welcome and then with
# the preferences dialog open. At rest a frame waits for input or the next
# due change. Needs xdotool for the dialog.
# Usage: idle_cpu.sh <build folder> [seconds]
set -euo pipefail
build=$1; span=${2:-10}
work=$(mktemp -d)
cp "$build/volarix-installer" "$work/"
# xvfb-run leads its own process group, so the X server it starts goes with it.
trap 'kill -- -$pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
HOME=$work XDG_DATA_HOME=$work/data LIBGL_ALWAYS_SOFTWARE=1 VLX_IDLE_SPAN=$span \
  setsid xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
    ./volarix-installer --qa_script & p=$!
    echo "$DISPLAY" >display; echo "$XAUTHORITY" >xauth; wait $p' >/dev/null 2>&1 &
pid=$!
prog=""
for _ in $(seq 600); do
  for e in /proc/[0-9]*/exe; do
    [ "$(readlink "$e" 2>/dev/null)" = "$work/volarix-installer" ] && { prog=${e#/proc/}; prog=${prog%/exe}; }
  done
  [ -n "$prog" ] && grep -q os_dir_prefs "$work/Volarix Installer Log.txt" 2>/dev/null && break
  sleep 0.1
done
[ -n "$prog" ] || { echo "the program did not start"; exit 1; }
# At rest means no input for a while: the first second after input still
# draws every frame.
ticks() { awk '{print $14 + $15}' "/proc/$prog/stat"; }
hz=$(getconf CLK_TCK)
measure() {  # $1: what is on screen
  sleep 2
  local t0 t1 s0 s1
  t0=$(ticks); s0=$(date +%s.%N)
  sleep "$span"
  t1=$(ticks); s1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s0="$s0" -v s1="$s1" -v what="$1" \
    'BEGIN { secs = s1 - s0; cpu = (b - a) / hz; printf "%s idle seconds=%.3f cpu_seconds=%.3f core_percent=%.2f\n", what, secs, cpu, 100 * cpu / secs }'
}
measure welcome
command -v xdotool >/dev/null || { echo "prefs: needs xdotool"; exit 0; }
# The Options button, right of Quit at the foot of the window.
DISPLAY=$(cat display) XAUTHORITY=$(cat xauth) xdotool mousemove 159 577 click 1 mousemove 700 300
measure prefs
