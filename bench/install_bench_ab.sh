#!/usr/bin/env bash
# Two builds of install_bench side by side on one generated product, run in
# turn so that both see the same load; prints one MBps pair per round.
#   bench/install_bench_ab.sh BENCH_A BENCH_B [FILES] [KB_EACH] [ROUNDS]
set -euo pipefail
a=$1; b=$2; files=${3:-100}; kb=${4:-512}; rounds=${5:-5}
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/lib.sh"
bench_start python3
start_demo_mirror "$files" "$kb"
run() {
  rm -rf "$work/dest"
  "$1" --directory "$work/p/directory.txt" \
    --server mirror1.volarix.example/volarix/demo_10/ --server mirror2.volarix.example/volarix/demo_10/ \
    --server mirror3.volarix.example/volarix/demo_10/ --proxy "127.0.0.1:$port" --dest "$work/dest" |
    tail -1 | sed 's/.*MBps=//'
}
run "$a" >/dev/null  # the mirror builds each archive once; warm it for both
for _ in $(seq "$rounds"); do
  echo "a_MBps=$(run "$a") b_MBps=$(run "$b")"
done
