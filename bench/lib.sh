# Shared by the benchmark scripts that click the whole program through:
# a generated product served by the demo mirror at full speed, and a private
# X server. The caller sets $src and $work and keeps a `pids` array that its
# exit trap kills.

# start_mirror_and_x FILES KB_EACH: sets $port and exports DISPLAY, or exits.
start_mirror_and_x() {
  python3 "$src/tools/demo-mirror" --generate "$work/p" --full-speed --bulk-files "$1" --bulk-kb "$2" \
    --port-file "$work/port" --lifetime 3600 >/dev/null 2>&1 &
  pids+=($!)
  exec 3<> <(:)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  local display=""
  for _ in $(seq 1200); do
    [ -s "$work/port" ] && [ -n "$display" ] && break
    [ -z "$display" ] && read -r -t 0.1 display <&3 || true
    sleep 0.1
  done
  [ -s "$work/port" ] && [ -n "$display" ] || { echo "the mirror or the X server did not start"; exit 1; }
  export DISPLAY=:$display
  port=$(cat "$work/port")
}
