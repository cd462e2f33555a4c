#!/usr/bin/env bash
# The engine against plain fetchers, all from one nginx on loopback serving a
# generated product as three mirrors, in interleaved rounds, each timed by
# its process's wall time, every file landing in one file system:
#   engine   install_bench: download, extract, verify, from three mirrors
#   curl     curl --parallel over three connections, fetching only
#   aria2    aria2c -j3 through the same proxy, then unzip of every archive
# Prints each round, the min and median of each, and engine/curl and
# aria2/engine for both.
#   bench/engine_vs_fetchers.sh BUILD_DIR [ROUNDS] [FILES] [KB_EACH]
# The defaults (287 files of 720 KB, about 207 MB of archives) are the
# reference product. Needs nginx, curl, aria2c, unzip and python3; installs
# nothing. Each run starts after a sync, so that no run pays for the last
# one's write-back.
set -euo pipefail
build=$(cd "$1" && pwd); rounds=${2:-5}; files=${3:-287}; kb=${4:-720}
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/lib.sh"
bench_start nginx curl aria2c unzip python3
start_nginx_mirror "$files" "$kb"
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
root=http://mirror1.volarix.example/volarix/demo_10
servers=()
for m in 1 2 3; do servers+=(--server "mirror$m.volarix.example/volarix/demo_10/"); done
# Three fetch lists, one per mirror, so curl and aria2 spread like the engine.
m=0
: >"$work/curl.cfg"; : >"$work/aria2.txt"
while IFS=$'\t' read -r path enc archive; do
  m=$((m % 3 + 1))
  echo "url = \"http://mirror$m.volarix.example/volarix/demo_10/$enc\"" >>"$work/curl.cfg"
  echo "output = \"$work/dest/${archive//\"/\\\"}\"" >>"$work/curl.cfg"
  printf 'http://mirror%s.volarix.example/volarix/demo_10/%s\n  out=%s\n' "$m" "$enc" "$archive" >>"$work/aria2.txt"
done <"$work/paths"

# Microseconds from the shell's own clock: no process started to read it.
now() { echo "${EPOCHREALTIME/./}"; }
since() { local d=$(( ${EPOCHREALTIME/./} - $1 )); printf '%d.%06d\n' $((d / 1000000)) $((d % 1000000)); }
engine() {
  rm -rf "$work/dest"; sync; local t; t=$(now)
  "$build/bench/install_bench" --directory "$work/p/directory.txt" "${servers[@]}" \
    --proxy "127.0.0.1:$port" --dest "$work/dest" >/dev/null || { echo "install_bench failed" >&2; exit 1; }
  since "$t"
}
fetch_curl() {
  rm -rf "$work/dest"; sync; local t; t=$(now)
  curl -sSf --no-progress-meter --create-dirs -Z --parallel-max 3 -x "127.0.0.1:$port" -K "$work/curl.cfg" ||
    { echo "curl failed" >&2; exit 1; }
  since "$t"
}
fetch_aria2() {
  rm -rf "$work/dest"; sync; local t; t=$(now)
  aria2c -q -j3 -x1 --all-proxy="http://127.0.0.1:$port" --file-allocation=none \
    --allow-overwrite=true --auto-file-renaming=false -d "$work/dest" -i "$work/aria2.txt" ||
    { echo "aria2c failed" >&2; exit 1; }
  while IFS=$'\t' read -r path _ archive; do
    [ "$archive" = "$path" ] && continue
    unzip -qo "$work/dest/$archive" -d "$work/dest/$(dirname "$path")"
    rm -f "$work/dest/$archive"
  done <"$work/paths"
  since "$t"
}

engine >/dev/null  # the page cache holds the mirror's files for every round
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/times"
for r in $(seq "$rounds"); do
  e=$(engine); c=$(fetch_curl); a=$(fetch_aria2)
  echo "round=$r engine_seconds=$e curl_seconds=$c aria2_unzip_seconds=$a" | tee -a "$work/times"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/times" "$files" "$kb" <<'PY'
import statistics, sys
cols = {"engine_seconds": [], "curl_seconds": [], "aria2_unzip_seconds": []}
for line in open(sys.argv[1]):
    d = dict(kv.split("=") for kv in line.split())
    for k in cols: cols[k].append(float(d[k]))
e, c, a = (cols[k] for k in ("engine_seconds", "curl_seconds", "aria2_unzip_seconds"))
lo, mid = min, statistics.median
print("files=%s kb=%s engine_min=%.3f engine_median=%.3f curl_min=%.3f curl_median=%.3f "
      "aria2_unzip_min=%.3f aria2_unzip_median=%.3f engine_over_curl_min=%.2f engine_over_curl_median=%.2f "
      "aria2_over_engine_min=%.2f aria2_over_engine_median=%.2f" % (
      sys.argv[2], sys.argv[3], lo(e), mid(e), lo(c), mid(c), lo(a), mid(a), lo(e) / lo(c), mid(e) / mid(c),
      lo(a) / lo(e), mid(a) / mid(e)))
PY
