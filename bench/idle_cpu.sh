#!/usr/bin/env bash
# The program at rest or waiting, under a private X server: its CPU time
# over a span of seconds, as a share of one core. At rest a frame waits for
# input, a socket its owner still pumps, a wake, or the next due change.
#   welcome         Welcome, nothing moving
#   prefs           the preferences dialog, its first field's caret pulsing
#   cancel_question Install's cancel question open over slow transfers
#   license_back    License after GO BACK from Check Servers while the
#                   directory file still arrives (slowly)
#   retry_wait      Check Servers counting down to its next try (the mirrors
#                   fail)
# and the program waiting on the network, the mirrors at their own rates,
# serving the demo product:
#   install_flowing Install while all three mirrors send
#   install_waiting Install after the mirror went away, every stream waiting
#                   for its retry
#   install_held    Install while every mirror takes its requests and answers
#                   nothing
#   check_trickle   Check Servers while the demo product's directory file
#                   (12 KB zipped, as users get it) comes in at 1,000 bytes
#                   a second
#   check_silent    Check Servers while the server accepts the connection
#                   and says nothing
# Usage: idle_cpu.sh <build folder> [seconds] [case...]  (no case: all of them)
# With BENCH_PERF=<prefix>, each span is also recorded by `perf record` into
# <prefix>.<case>. With BENCH_COUNT=1 (root, perf with uprobes), a second
# span as long follows each one: the frames presented, the bytes received
# from sockets and the bytes written (write calls: files and the X
# connection), each per second; counting costs CPU, so it has a span of its
# own. With both, bench/cost_split.sh tells what a frame, a MB received and
# a MB written cost.
set -euo pipefail
build=$(cd "$1" && pwd); span=${2:-10}; shift; [ $# -gt 0 ] && shift
cases=" $* "
want() { [ "$cases" = "  " ] || [[ "$cases" == *" $1 "* ]]; }
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/lib.sh"
bench_start python3 Xvfb xdotool
start_x
hz=$(getconf CLK_TCK)
# A product with a directory file large enough to arrive slowly: 3,000
# small files.
python3 "$src/tools/demo-mirror" --generate "$work/p" --generate-only --bulk-files 3000 --bulk-kb 1 >/dev/null

# mirror FAULT_ARGS...: the demo mirror of that product; sets $port.
mirror_pid=""
# paced=1 before the call: the mirrors at their default rates; product=demo:
# the mirror's own demo product (generated once into its cache).
mirror() {
  rm -f "$work/port"
  local speed=--full-speed served=(--product "${product:-$work/p}")
  [ "${paced:-0}" = 1 ] && speed=""
  [ "${product:-}" = demo ] && served=()
  python3 "$src/tools/demo-mirror" "${served[@]}" $speed --port-file "$work/port" --lifetime 3600 \
    "$@" >/dev/null 2>&1 &
  mirror_pid=$!; pids+=($!)
  for _ in $(seq 1200); do [ -s "$work/port" ] && break; sleep 0.1; done
  [ -s "$work/port" ] || { echo "the demo mirror did not start"; exit 1; }
  port=$(cat "$work/port")
}

# program: a fresh run folder, the program started against the mirror;
# sets $prog and $trace.
program() {
  local run=$work/run
  rm -rf "$run"
  mkdir -p "$run/home/Desktop" "$run/data" "$run/tmp"
  cp "$build/volarix-installer" "$run/"
  trace=$run/trace.jsonl
  (cd "$run" && HOME="$run/home" XDG_DATA_HOME="$run/data" TMPDIR="$run/tmp" VLX_TRACE="$trace" \
    LIBGL_ALWAYS_SOFTWARE=1 exec ./volarix-installer --qa_script --pref:_proxy_host=127.0.0.1 \
    "--pref:_proxy_port=$port" "--pref:_proxy_port_int=$port" >"$run/output.txt" 2>&1) &
  prog=$!; pids+=($!)
}
stop_both() {
  kill "$prog" "$mirror_pid" 2>/dev/null || true
  wait "$prog" "$mirror_pid" 2>/dev/null || true
}
click() { xdotool mousemove "$1" "$2" click 1 mousemove 700 300; }

# At rest means no input for a while: the first second after input still
# draws every frame.
ticks() { awk '{print $14 + $15}' "/proc/$prog/stat"; }
measure() {  # $1: what is on screen; $2: seconds to let it settle first
  sleep "${2:-2}"
  local t0 t1 s0 s1
  t0=$(ticks); s0=$(date +%s.%N)
  if [ -n "${BENCH_PERF:-}" ]; then perf record -e cpu-clock -F 4000 -g -p "$prog" -o "$BENCH_PERF.$1" -- sleep "$span" >/dev/null 2>&1; else sleep "$span"; fi
  t1=$(ticks); s1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s0="$s0" -v s1="$s1" -v what="$1" \
    'BEGIN { secs = s1 - s0; cpu = (b - a) / hz; printf "%s idle seconds=%.3f cpu_seconds=%.3f core_percent=%.2f\n", what, secs, cpu, 100 * cpu / secs }' |
    tee "$work/measured"
  [ -n "${BENCH_COUNT:-}" ] && count "$1" "$(sed 's/.*core_percent=//' "$work/measured")"
  return 0
}
# count CASE: frames, bytes received and bytes written per second over a span.
count() {
  local bin w0 w1 s0 s1
  bin=$(readlink "/proc/$prog/exe")
  perf probe -q -d 'vlxcount:*' >/dev/null 2>&1 || true
  perf probe -q -x "$bin" -a 'vlxcount:frame=os_gl_copy_to_window' -a 'vlxcount:swap=os_gl_swap' \
    -a 'vlxcount:recv=os_socket_recv%return $retval:s64' >/dev/null 2>&1 || { echo "$1 counting needs perf probes"; return 0; }
  w0=$(awk '/^wchar/ {print $2}' "/proc/$prog/io"); s0=$(date +%s.%N)
  perf record -q -e 'vlxcount:*' -p "$prog" -o "$work/count.data" -- sleep "$((span / 2))" >/dev/null 2>&1
  w1=$(awk '/^wchar/ {print $2}' "/proc/$prog/io"); s1=$(date +%s.%N)
  [ -n "${BENCH_KEEP:-}" ] && cp "$work/count.data" "$BENCH_KEEP.$1"
  perf probe -q -d 'vlxcount:*' >/dev/null 2>&1 || true
  perf script -i "$work/count.data" 2>/dev/null |
    awk -v what="$1" -v span="$(echo "$s1 - $s0" | bc)" -v w="$((w1 - w0))" '
      /frame|swap/ { frames++ }
      /recv/ { if (match($0, /arg1=-?[0-9]+/)) { n = substr($0, RSTART + 5, RLENGTH - 5) + 0; if (n > 0) got += n } }
      END { printf "%s frames_per_s=%.1f received_MBps=%.2f written_MBps=%.2f\n", what, frames / span, got / span / 1e6, w / span / 1e6 }' |
    tee "$work/counted"
  # With the span's profile: what a frame, a MB received and a MB written cost.
  if [ -n "${BENCH_PERF:-}" ]; then
    read -r f r w < <(sed 's/[^ ]*=//g; s/^[^ ]* //' "$work/counted")
    bash "$src/bench/cost_split.sh" "$BENCH_PERF.$1" "$2" "$f" "$r" "$w" "$1"
  fi
}
# Points of the 800 x 600 window at the screen's top-left.
row=577; continue_x=740; back_x=595; quit_x=55; options_x=159

if want welcome || want prefs; then
mirror
program
wait_for '"page":"welcome"'
measure welcome
click $options_x $row  # the preferences dialog
measure prefs
stop_both
fi

# Every mirror slow: the directory file takes a few seconds, the install
# far longer than the question stays open.
if want cancel_question; then
slow=()
for m in mirror1 mirror2 mirror3; do slow+=(--fault "$m.volarix.example=slow:16000"); done
mirror "${slow[@]}"
program
walk_to_license
click $continue_x $row
wait_for '"page":"pick_destination".*"buttons":"C' 120
click $continue_x $row
wait_for '"page":"install"' 60
sleep 1
click $quit_x $row
measure cancel_question
stop_both
fi

# The directory file at 2,000 bytes a second: it is still arriving when the
# user goes back.
if want license_back; then
mirror --fault "mirror1.volarix.example=slow:2000"
program
walk_to_license
click $continue_x $row
wait_for '"status":"I am checking the net for the latest version of Volarix 10 right now, and I am [0-9]' 60
click $back_x $row
wait_for '"page":"license".*"buttons":"CB"' 10
measure license_back
grep -q '"page":"pick_destination"' "$trace" && echo "license_back: the directory file arrived during the span"
stop_both
fi

# Every mirror fails: the directory fetch is retried after 2, 4, 8 and 16 s;
# the span lies inside the 16 s wait.
# at_check_servers KIND: every mirror with that fault, the program on Check
# Servers.
at_check_servers() {
  local faults=() m
  for m in mirror1 mirror2 mirror3; do faults+=(--fault "$m.volarix.example=$1"); done
  mirror "${faults[@]}"
  program
  walk_to_license
  click $continue_x $row
  wait_for '"page":"check_servers"' 10
}
if want retry_wait; then
product=demo at_check_servers status:503
wait_for '"text":".*Will retry in 16 seconds' 90
measure retry_wait 1
stop_both
fi

walk_to_install() {
  walk_to_license
  click $continue_x $row
  wait_for '"page":"pick_destination".*"buttons":"C' 120
  click $continue_x $row
  wait_for '"page":"install"' 60
}
# The demo product (346 MB) at the mirrors' own rates (about 8 MB/s
# together): the install still fetches long after the span.
if want install_flowing || want install_waiting; then
paced=1 product=demo mirror
program
walk_to_install
measure install_flowing 3
grep -q '"page":"finish"' "$trace" && echo "install_flowing: the install ended during the span"
# The mirror (also the proxy) goes: every stream fails and waits 30 s, the
# average rate falls and the time left climbs.
kill "$mirror_pid"; wait "$mirror_pid" 2>/dev/null || true
wait_for '"text":"About .*Will retry in' 30
measure install_waiting 1
stop_both
fi

# Every mirror sends for 6 s, then holds: transfers under way get nothing
# more and new requests no answer, so no stream fails for minutes while the
# average rate falls and the time left climbs.
if want install_held; then
held=()
for m in mirror1 mirror2 mirror3; do held+=(--fault "$m.volarix.example=hold:6"); done
paced=1 product=demo mirror "${held[@]}"
program
walk_to_install
measure install_held 7
grep -q 'Will retry in' "$trace" && echo "install_held: a stream failed during the span"
stop_both
fi

# The file takes 12 s: the span starts as soon as its first bytes show.
if want check_trickle; then
paced=1
product=demo at_check_servers slow:1000
wait_for '"status":"I am checking the net for the latest version of Volarix 10 right now, and I am [0-9]' 60
measure check_trickle 0.5
grep -q '"page":"pick_destination"' "$trace" && echo "check_trickle: the directory file arrived during the span"
stop_both
fi

if want check_silent; then
at_check_servers silent
measure check_silent 3
stop_both
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
