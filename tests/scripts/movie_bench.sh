#!/bin/bash
# Runs the movie writer benchmark once on a few frames and checks its
# figures line.
set -euo pipefail
BUILD_DIR=$1
BENCH="$BUILD_DIR/bench/movie_bench"
[ -x "$BENCH" ] || { echo "missing $BENCH"; exit 1; }
DATA=$(mktemp -d "${TMPDIR:-/tmp}/movie_bench_XXXXXX")
trap 'rm -rf "$DATA"' EXIT
OUT=$("$BENCH" 40 "$DATA")
echo "$OUT"
LAST=$(echo "$OUT" | tail -n 1)
if ! [[ "$LAST" =~ ^movie\ frames=40\ MB=[0-9]+\.[0-9]{3}\ seconds=[0-9]+\.[0-9]{3}\ fps=[0-9]+\.[0-9]{3}$ ]]; then
  echo "bad figures line: $LAST"
  exit 1
fi
