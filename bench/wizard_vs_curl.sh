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
. "$src/bench/lib.sh"
bench_start python3 Xvfb xdotool curl unzip
start_mirror_and_x "$files" "$kb"
root=http://mirror1.volarix.example/volarix/demo_10

product_paths "$work/p/directory.txt" | grep -v $'^Global Scenery/' >"$work/paths"
fetch_all() {  # $1: folder to unpack into; prints the bytes fetched
  local bytes=0 n
  while IFS=$'\t' read -r path enc _; do
    n=$(curl -s -x "127.0.0.1:$port" -o "$work/a.zip" -w '%{size_download}' "$root/$enc")
    bytes=$((bytes + n))
    mkdir -p "$1/$(dirname "$path")"
    unzip -qo "$work/a.zip" -d "$1/$(dirname "$path")"
  done <"$work/paths"
  echo "$bytes"
}
fetch_all "$work/warm" >/dev/null  # the mirror builds each archive once; warm it for both runs
rm -rf "$work/warm"

# The program, clicked through.
wizard_seconds=$(click_program_through "$build" "$work/run")

start=$(date +%s.%N)
bytes=$(fetch_all "$work/curl")
end=$(date +%s.%N)
sums() { (cd "$1" && find . -type f -exec md5sum {} + | sort); }
[ "$(sums "$work/curl")" = "$(sums "$work/run/home/Desktop/Volarix 10 Demo")" ] ||
  { echo "the installed files differ from curl's"; exit 1; }
python3 -c '
import sys
b, w, s, e = map(float, sys.argv[1:])
t0, t1 = 0.0, w
e = max(e, s + 0.001)
mb = b / 1e6
print("wizard MB=%.3f seconds=%.3f MBps=%.3f" % (mb, t1 - t0, mb / (t1 - t0)))
print("curl_unzip MB=%.3f seconds=%.3f MBps=%.3f" % (mb, e - s, mb / (e - s)))
print("MB=%.3f wizard_seconds=%.3f wizard_MBps=%.3f curl_seconds=%.3f curl_MBps=%.3f ratio=%.2f" %
      (mb, t1 - t0, mb / (t1 - t0), e - s, mb / (e - s), (e - s) / (t1 - t0)))
' "$bytes" "$wizard_seconds" "$start" "$end"
