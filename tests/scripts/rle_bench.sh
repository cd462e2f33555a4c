#!/bin/bash
# Runs the run-length codec benchmark once and checks its figures line.
set -euo pipefail
BENCH="$1/bench/rle_bench"
[ -x "$BENCH" ] || { echo "missing $BENCH"; exit 1; }
last=$("$BENCH" 2 | tail -n 1)
echo "$last"
[[ "$last" =~ ^rle\ rounds=2\ coded_KB=[0-9]+\ encode_MBps=[0-9.]+\ decode_MBps=[0-9.]+$ ]]
