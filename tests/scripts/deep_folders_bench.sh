#!/bin/bash
# Runs the deep-folders benchmark once on a few short chains and checks its
# figures line.
set -euo pipefail
BENCH="$1/bench/deep_folders_bench"
[ -x "$BENCH" ] || { echo "missing $BENCH"; exit 1; }
last=$("$BENCH" --files 3 --levels 200 | tail -n 1)
echo "$last"
[[ "$last" =~ ^deep_folders\ files=3\ levels=200\ make_s=[0-9.]+\ delete_s=[0-9.]+$ ]]
