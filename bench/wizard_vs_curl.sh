#!/usr/bin/env bash
# The whole program against curl on loopback: the installer is clicked
# through its pages under a private X server and installs a generated product
# from the three mirrors of the demo mirror; its time from entering Install
# to reaching Finish (from its trace) is set against fetching the same
# archives one after another with curl through the same proxy and unzipping
# them.
#   bench/wizard_vs_curl.sh BUILD_DIR [FILES] [KB_EACH]
set -euo pipefail
build=$(cd "$1" && pwd); files=${2:-100}; kb=${3:-512}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

. "$src/bench/lib.sh"
start_mirror_and_x "$files" "$kb"
root=http://mirror1.volarix.example/volarix/demo_10

# The paths of the newest version of every file the IBM install takes.
python3 - "$work/p/directory.txt" >"$work/paths" <<'PY'
import sys, urllib.parse
newest = {}
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split(" ", 7)
    if f[0] == "FILE" and "Earth Orbit" not in f[7]:
        newest[f[7]] = (f[2], f[6])
for path, (plat, sig) in newest.items():
    if sig != "GONE" and plat in ("0", "2") and not path.startswith("Global Scenery/"):
        print(path + "\t" + urllib.parse.quote(path))
PY
fetch_all() {  # $1: folder to unpack into; prints the bytes fetched
  local bytes=0 n
  while IFS=$'\t' read -r path enc; do
    n=$(curl -s -x "127.0.0.1:$port" -o "$work/a.zip" -w '%{size_download}' "$root/$enc.zip")
    bytes=$((bytes + n))
    mkdir -p "$1/$(dirname "$path")"
    unzip -qo "$work/a.zip" -d "$1/$(dirname "$path")"
  done <"$work/paths"
  echo "$bytes"
}
fetch_all "$work/warm" >/dev/null  # the mirror builds each archive once; warm it for both runs
rm -rf "$work/warm"

# The program, clicked through; each wait is bounded.
mkdir -p "$work/run/home/Desktop" "$work/run/data"
cp "$build/volarix-installer" "$work/run/"
trace=$work/run/trace.jsonl
(cd "$work/run" && HOME="$work/run/home" XDG_DATA_HOME="$work/run/data" VLX_TRACE="$trace" \
  LIBGL_ALWAYS_SOFTWARE=1 exec ./volarix-installer --pref:_proxy_host=127.0.0.1 \
  "--pref:_proxy_port=$port" "--pref:_proxy_port_int=$port" >/dev/null 2>&1) &
pids+=($!)
wait_for() {  # a pattern of one trace line; at most $2 seconds
  local end=$((SECONDS + ${2:-60}))
  until grep -q -- "$1" "$trace" 2>/dev/null; do
    [ $SECONDS -lt $end ] || { echo "no trace line like $1"; exit 1; }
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
wait_for '"page":"install"' 30
wait_for '"page":"finish"' 600
t0=$(grep -m1 '"page":"install"' "$trace" | sed 's/^{"t":\([0-9.]*\),.*/\1/')
t1=$(grep -m1 '"page":"finish"' "$trace" | sed 's/^{"t":\([0-9.]*\),.*/\1/')
click 740 577

start=$(date +%s.%N)
bytes=$(fetch_all "$work/curl")
end=$(date +%s.%N)
sums() { (cd "$1" && find . -type f -exec md5sum {} + | sort); }
[ "$(sums "$work/curl")" = "$(sums "$work/run/home/Desktop/Volarix 10 Demo")" ] ||
  { echo "the installed files differ from curl's"; exit 1; }
python3 -c '
import sys
b, t0, t1, s, e = map(float, sys.argv[1:])
t1 = max(t1, t0 + 0.001)
e = max(e, s + 0.001)
mb = b / 1e6
print("wizard MB=%.3f seconds=%.3f MBps=%.3f" % (mb, t1 - t0, mb / (t1 - t0)))
print("curl_unzip MB=%.3f seconds=%.3f MBps=%.3f" % (mb, e - s, mb / (e - s)))
print("MB=%.3f wizard_seconds=%.3f wizard_MBps=%.3f curl_seconds=%.3f curl_MBps=%.3f ratio=%.2f" %
      (mb, t1 - t0, mb / (t1 - t0), e - s, mb / (e - s), (e - s) / (t1 - t0)))
' "$bytes" "$t0" "$t1" "$start" "$end"
