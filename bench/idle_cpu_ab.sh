#!/usr/bin/env bash
# Two builds of the program through bench/idle_cpu.sh in turn, round after
# round, so that both see the same load; prints every line with its build's
# letter, then the mean of each figure per case and build, and the load.
#   bench/idle_cpu_ab.sh BUILD_A BUILD_B [ROUNDS] [SECONDS] [CASE...]
# BENCH_COUNT=1 and BENCH_PERF=<prefix> are passed on (the perf records as
# <prefix>.<a|b><round>.<case>).
set -euo pipefail
a=$1; b=$2; rounds=${3:-3}; span=${4:-10}
shift $(($# < 4 ? $# : 4))
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp)
trap 'rm -f "$out" "$out.run"' EXIT
for r in $(seq "$rounds"); do
  for which in a b; do
    build=$a; [ "$which" = b ] && build=$b
    perf_prefix=${BENCH_PERF:+$BENCH_PERF.$which$r}
    # A click the window missed ends a run early: it is run again.
    for _ in 1 2 3; do
      BENCH_PERF=$perf_prefix bash "$src/bench/idle_cpu.sh" "$build" "$span" "$@" >"$out.run" 2>&1 && break
      sed "s/^/$which (again) /" "$out.run"
    done
    sed "s/^/$which /" "$out.run" | tee -a "$out"
  done
done
awk '{ for (i = 3; i <= NF; ++i) if (split($i, kv, "=") == 2 && kv[1] != "idle" && kv[1] != "seconds") {
         k = $2 " " kv[1]; sum[k, $1] += kv[2]; n[k, $1]++; keys[k] = 1 } }
     END { for (k in keys) printf "%-40s a=%.2f b=%.2f\n", k, sum[k, "a"] / n[k, "a"], sum[k, "b"] / n[k, "b"] }' "$out" | sort
