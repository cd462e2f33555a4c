#!/usr/bin/env bash
# The whole-program benchmark clicks through a small product under its own X
# server and prints its figures line.
set -euo pipefail
build=$1; src=$2
out=$(bash "$src/bench/wizard_vs_curl.sh" "$build" 8 64)
echo "$out"
last=$(tail -n 1 <<<"$out")
[[ "$last" =~ ^MB=[0-9.]+\ wizard_seconds=[0-9.]+\ wizard_MBps=[0-9.]+\ curl_seconds=[0-9.]+\ curl_MBps=[0-9.]+\ ratio=[0-9.]+$ ]] ||
  { echo "bad figures line"; exit 1; }
echo "wizard_bench: 1 passed, 0 failed"
