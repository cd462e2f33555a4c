# Shared by the benchmark scripts: a generated product served by the demo
# mirror at full speed or by nginx, a private X server, the list of archives
# an install takes, and the whole program clicked through its pages. The
# caller sets $src and sources this file, then calls bench_start.
#
#   bench_start          the work folder, the exit trap, the tools needed
#   start_mirror_and_x   the demo mirror and Xvfb
#   start_x              Xvfb alone
#   start_nginx_mirror   the same product, served by nginx
#   product_paths        the archives of a default install
#   wait_for             a line of the program's trace, bounded
#   walk_to_license      Welcome, then License with "I agree!" ticked
#   click_program_through   the program from Welcome to Finish

# bench_start TOOL...: sets $work (removed at exit) and the `pids` array
# whose processes the exit trap kills; exits when a tool is missing.
bench_start() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }
  done
  work=$(mktemp -d)
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
}

# start_mirror_and_x FILES KB_EACH: sets $port and exports DISPLAY, or exits.
start_mirror_and_x() {
  start_demo_mirror "$1" "$2"
  start_x
}

# start_x: a private X server; exports DISPLAY, or exits.
start_x() {
  exec 3<> <(:)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  local display=""
  for _ in $(seq 1200); do
    read -r -t 0.1 display <&3 && [ -n "$display" ] && break
  done
  [ -n "$display" ] || { echo "the X server did not start"; exit 1; }
  export DISPLAY=:$display
}

# start_demo_mirror FILES KB_EACH: writes the product to $work/p and sets
# $port, or exits.
start_demo_mirror() {
  python3 "$src/tools/demo-mirror" --generate "$work/p" --full-speed --bulk-files "$1" --bulk-kb "$2" \
    --port-file "$work/port" --lifetime 3600 >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1200); do [ -s "$work/port" ] && break; sleep 0.1; done
  [ -s "$work/port" ] || { echo "the demo mirror did not start"; exit 1; }
  port=$(cat "$work/port")
}

# product_paths DIRECTORY_FILE: one line per file a default install takes
# (its newest version), tab-separated: the path, the archive's address below
# the release folder (percent-encoded) and the archive's own path (the
# mirrors zip every file but the Global Scenery ones).
product_paths() {
  python3 - "$1" <<'PY'
import sys, urllib.parse
newest = {}
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split(" ", 7)
    if f[0] == "FILE" and "Earth Orbit" not in f[7]:
        newest[f[7]] = (f[2], f[6])
for path, (plat, sig) in newest.items():
    if sig != "GONE" and plat in ("0", "2"):
        suffix = "" if "Global Scenery" in path else ".zip"
        print(path + "\t" + urllib.parse.quote(path + suffix) + "\t" + path + suffix)
PY
}

# start_nginx_mirror FILES KB_EACH: the demo mirror's product (server list,
# directory archive and every archive of a default install) copied once
# into $work/www and served by nginx (three workers) as origin and proxy
# for every host. Writes $work/paths, sets $port, or exits.
start_nginx_mirror() {
  command -v nginx >/dev/null || { echo "needs nginx"; exit 1; }
  start_demo_mirror "$1" "$2"
  local demo=${pids[-1]} www=$work/www root=http://mirror1.volarix.example/volarix/demo_10
  product_paths "$work/p/directory.txt" >"$work/paths"
  {
    echo "url = \"http://lookup.volarix.example/_lookup_10_/server_list_10.txt\""
    echo "output = \"$www/_lookup_10_/server_list_10.txt\""
    echo "url = \"$root/directory.txt.zip\""
    echo "output = \"$www/volarix/demo_10/directory.txt.zip\""
    while IFS=$'\t' read -r _ enc archive; do
      echo "url = \"$root/$enc\""
      echo "output = \"$www/volarix/demo_10/${archive//\"/\\\"}\""
    done <"$work/paths"
  } >"$work/copy.cfg"
  curl -sSf --no-progress-meter --create-dirs -Z --parallel-max 8 -x "127.0.0.1:$port" -K "$work/copy.cfg" ||
    { echo "could not copy the product from the demo mirror"; exit 1; }
  kill "$demo"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/nginx"
  local user=""
  [ "$(id -u)" = 0 ] && user="user root;"
  cat >"$work/nginx/nginx.conf" <<CONF
$user
worker_processes 3;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  keepalive_timeout 120;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port default_server; server_name _; root $www; }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do
    curl -sf -o /dev/null -x "127.0.0.1:$port" "$root/directory.txt.zip" && return 0
    sleep 0.1
  done
  echo "nginx did not start: $(tail -1 "$work/nginx/error.log" 2>/dev/null)"; exit 1
}

# wait_for PATTERN [SECONDS]: a line of $trace like PATTERN, at most
# SECONDS (60); otherwise exits, after killing $prog when it is set.
wait_for() {
  local end=$((SECONDS + ${2:-60}))
  until grep -q -- "$1" "$trace" 2>/dev/null; do
    [ $SECONDS -lt $end ] || { echo "no trace line like $1" >&2; [ -n "${prog:-}" ] && kill "$prog"; exit 1; }
    sleep 0.02
  done
}

# walk_to_license: from Welcome to License with "I agree!" ticked, through
# the caller's `click`.
walk_to_license() {
  wait_for '"page":"welcome"'
  click 740 577
  wait_for '"page":"license"'
  click 250 300
  wait_for '"page":"license".*"buttons":"CB"'
}

# click_program_through BUILD_DIR RUN_DIR: runs the program in RUN_DIR
# against the proxy on $port, clicks Welcome, License and Pick Destination
# (every wait bounded), waits for Finish and quits. Prints the seconds from
# entering Install to reaching Finish, read from the program's trace.
click_program_through() {
  local build=$1 run=$2
  rm -rf "$run"
  mkdir -p "$run/home/Desktop" "$run/data"
  cp "$build/volarix-installer" "$run/"
  trace=$run/trace.jsonl
  (cd "$run" && HOME="$run/home" XDG_DATA_HOME="$run/data" VLX_TRACE="$trace" \
    LIBGL_ALWAYS_SOFTWARE=1 exec ./volarix-installer --pref:_proxy_host=127.0.0.1 \
    "--pref:_proxy_port=$port" "--pref:_proxy_port_int=$port" >"$run/output.txt" 2>&1) &
  prog=$!
  click() { xdotool mousemove "$1" "$2" click 1; }
  walk_to_license
  click 740 577
  wait_for '"page":"pick_destination".*"buttons":"C'
  click 740 577
  wait_for '"page":"install"' 60
  wait_for '"page":"finish"' 1200
  local t0 t1
  t0=$(grep -m1 '"page":"install"' "$trace" | sed 's/^{"t":\([0-9.]*\),.*/\1/')
  t1=$(grep -m1 '"page":"finish"' "$trace" | sed 's/^{"t":\([0-9.]*\),.*/\1/')
  click 740 577
  wait "$prog" 2>/dev/null || true
  python3 -c 'import sys; print("%.3f" % max(0.001, float(sys.argv[2]) - float(sys.argv[1])))' "$t0" "$t1"
}
