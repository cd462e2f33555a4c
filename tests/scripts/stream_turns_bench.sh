#!/bin/bash
# Runs the long-server-list frame benchmark once on a small list and checks
# its figures line.
set -euo pipefail
BENCH="$1/bench/stream_turns_bench"
[ -x "$BENCH" ] || { echo "missing $BENCH"; exit 1; }
last=$("$BENCH" --servers 200 --groups 20 --frames 3 | tail -n 1)
echo "$last"
[[ "$last" =~ ^stream_turns\ servers=200\ groups=20\ step_ms=[0-9.]+\ frame_ms=[0-9.]+\ max_frame_ms=[0-9.]+$ ]]
