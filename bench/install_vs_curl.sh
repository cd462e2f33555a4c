#!/usr/bin/env bash
# Side by side on loopback: install_bench from three mirrors of the demo
# mirror, against fetching the same archives with curl one after another
# through the same proxy and unzipping them.
#   bench/install_vs_curl.sh BUILD_DIR [FILES] [KB_EACH]
set -euo pipefail
build=$1; files=${2:-100}; kb=${3:-512}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
python3 "$src/tools/demo-mirror" --generate "$work/p" --full-speed --bulk-files "$files" --bulk-kb "$kb" \
  --port-file "$work/port" --lifetime 600 >/dev/null 2>&1 &
pid=$!
for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.2; done
port=$(cat "$work/port")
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
    if sig != "GONE" and plat in ("0", "2"):
        print(path + "\t" + urllib.parse.quote(path))
PY
fetch_all() {  # $1: folder to unpack into
  while IFS=$'\t' read -r path enc; do
    if [[ "$path" == *"Global Scenery"* ]]; then
      mkdir -p "$1/$(dirname "$path")"
      curl -s -x "127.0.0.1:$port" -o "$1/$path" "$root/$enc"
    else
      curl -s -x "127.0.0.1:$port" -o "$work/a.zip" "$root/$enc.zip"
      mkdir -p "$1/$(dirname "$path")"
      unzip -qo "$work/a.zip" -d "$1/$(dirname "$path")"
    fi
  done <"$work/paths"
}
fetch_all "$work/warm"   # the mirror builds each archive once; warm it for both runs
rm -rf "$work/warm"

"$build/bench/install_bench" --directory "$work/p/directory.txt" \
  --server mirror1.volarix.example/volarix/demo_10/ --server mirror2.volarix.example/volarix/demo_10/ \
  --server mirror3.volarix.example/volarix/demo_10/ --proxy "127.0.0.1:$port" --dest "$work/dest" | tail -1 >"$work/ours"
start=$(date +%s.%N)
fetch_all "$work/curl"
end=$(date +%s.%N)
mb=$(awk '{for(i=1;i<=NF;i++) if ($i ~ /^MB=/) print substr($i,4)}' "$work/ours")
cat "$work/ours"
python3 -c "import sys; mb=float(sys.argv[1]); s=float(sys.argv[3])-float(sys.argv[2]); print('curl_unzip MB=%.3f seconds=%.3f MBps=%.3f' % (mb, s, mb/s))" "$mb" "$start" "$end"
