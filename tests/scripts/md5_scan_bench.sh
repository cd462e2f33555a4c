#!/bin/bash
# Runs the MD5 scan benchmark once on small generated data and checks its
# figures line; prints eight parallel md5sum processes on the same files
# beside it for comparison.
set -euo pipefail
BUILD_DIR=$1
BENCH="$BUILD_DIR/bench/md5_scan_bench"
[ -x "$BENCH" ] || { echo "missing $BENCH"; exit 1; }

DATA=$(mktemp -d "${TMPDIR:-/tmp}/md5_scan_bench_XXXXXX")
trap 'rm -rf "$DATA"' EXIT

# 120 files from 0 bytes to ~300 KB in four folders whose names hold a blank,
# and two of 4 MB.
for i in $(seq 1 120); do
  dir="$DATA/set $((i % 4))"
  mkdir -p "$dir"
  head -c $(( (i * 2531) % 300000 )) /dev/urandom > "$dir/file_$i.bin"
done
head -c 4000000 /dev/urandom > "$DATA/big1.bin"
head -c 4000000 /dev/urandom > "$DATA/big2.bin"
# A sparse 256 MB file: memory must stay bounded whatever a file's size.
truncate -s 256M "$DATA/sparse.bin"
FILES=$(find "$DATA" -type f | wc -l)

OUT=$("$BENCH" "$DATA")
echo "$OUT"
RSS_KB=$(echo "$OUT" | sed -nE 's/.*peak_rss_kb=([0-9]+).*/\1/p')
THREADS=$(echo "$OUT" | sed -nE 's/^threads=([0-9]+).*/\1/p')
# Far below the file's size: a fixed base (sanitizers included) and a few MB
# per worker thread.
LIMIT_KB=$(( 100000 + ${THREADS:-1} * 4000 ))
if [ -z "$RSS_KB" ] || [ "$RSS_KB" -gt "$LIMIT_KB" ]; then
  echo "the scan held too much memory for a 256 MB file"
  exit 1
fi
LAST=$(echo "$OUT" | tail -n 1)
if ! [[ "$LAST" =~ ^md5_scan\ files=([0-9]+)\ MB=[0-9]+\.[0-9]{3}\ seconds=[0-9]+\.[0-9]{3}\ MBps=[0-9]+\.[0-9]{3}$ ]]; then
  echo "bad figures line: $LAST"
  exit 1
fi
if [ "${BASH_REMATCH[1]}" != "$FILES" ]; then
  echo "expected files=$FILES"
  exit 1
fi

# The baseline: eight md5sum processes side by side.
START=$(date +%s.%N)
find "$DATA" -type f -print0 | xargs -0 -P 8 -n 16 md5sum > /dev/null
END=$(date +%s.%N)
MB=$(echo "$LAST" | sed -E 's/.*MB=([0-9.]+).*/\1/')
awk -v s="$START" -v e="$END" -v mb="$MB" 'BEGIN { t = e - s; printf "md5sum_x8 MB=%.3f seconds=%.3f MBps=%.3f\n", mb, t, (t > 0 ? mb / t : 0) }'
