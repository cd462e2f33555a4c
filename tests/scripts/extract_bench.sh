#!/bin/bash
# Runs the extraction benchmark once on a small generated zip and 7z archive
# and checks its figures line; prints unzip and 7zz on the same archives
# beside it for comparison.
set -euo pipefail
BUILD_DIR=$1
BENCH="$BUILD_DIR/bench/extract_bench"
[ -x "$BENCH" ] || { echo "missing $BENCH"; exit 1; }

DATA=$(mktemp -d "${TMPDIR:-/tmp}/extract_bench_XXXXXX")
trap 'rm -rf "$DATA"' EXIT

# 60 files up to ~300 KB in a few folders (one with a blank), two of 4 MB,
# half random and half text-like.
mkdir -p "$DATA/src"
for i in $(seq 1 60); do
  dir="$DATA/src/set $((i % 4))"
  mkdir -p "$dir"
  if [ $((i % 2)) = 0 ]; then
    head -c $(( (i * 4999) % 300000 )) /dev/urandom > "$dir/file_$i.bin"
  else
    seq 1 $(( (i * 997) % 40000 )) > "$dir/file_$i.txt"
  fi
done
head -c 4000000 /dev/urandom > "$DATA/src/big1.bin"
seq 1 600000 > "$DATA/src/big2.txt"
BYTES=$(find "$DATA/src" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.3f", s / 1e6 }')

(cd "$DATA/src" && zip -q -r "$DATA/a.zip" .)
KINDS=zip
if command -v 7zz > /dev/null; then
  (cd "$DATA/src" && 7zz a -bd -m0=LZMA2 "$DATA/a.7z" . > /dev/null)
  KINDS="zip 7z"
fi

for kind in $KINDS; do
  OUT=$("$BENCH" "$DATA/a.$kind" "$DATA/out_$kind")
  echo "$OUT"
  LAST=$(echo "$OUT" | tail -n 1)
  if ! [[ "$LAST" =~ ^extract\ MB=([0-9]+\.[0-9]{3})\ seconds=[0-9]+\.[0-9]{3}\ MBps=[0-9]+\.[0-9]{3}$ ]]; then
    echo "bad figures line: $LAST"
    exit 1
  fi
  if [ "${BASH_REMATCH[1]}" != "$BYTES" ]; then
    echo "expected MB=$BYTES"
    exit 1
  fi
  diff -r "$DATA/src" "$DATA/out_$kind" > /dev/null || { echo "extracted files differ ($kind)"; exit 1; }

  # The baseline: the stock tools on the same archive.
  mkdir -p "$DATA/base_$kind"
  START=$(date +%s.%N)
  if [ "$kind" = zip ]; then
    unzip -q "$DATA/a.zip" -d "$DATA/base_zip"
  else
    7zz x -bd -y -o"$DATA/base_7z" "$DATA/a.7z" > /dev/null
  fi
  END=$(date +%s.%N)
  awk -v s="$START" -v e="$END" -v mb="$BYTES" -v k="$kind" \
    'BEGIN { t = e - s; printf "baseline_%s MB=%.3f seconds=%.3f MBps=%.3f\n", k, mb, t, (t > 0 ? mb / t : 0) }'
done
