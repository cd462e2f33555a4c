#!/usr/bin/env bash
# install_bench installs a small demo product from three local mirrors, one of
# which truncates every body, and reports its figures.
set -euo pipefail
build=$1; src=$2
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
python3 "$src/tools/demo-mirror" --generate "$work/p" --full-speed --bulk-files 8 --bulk-kb 64 --port-file "$work/port" \
  --lifetime 120 --fault short.volarix.example=truncate >/dev/null 2>&1 &
pid=$!
end=$((SECONDS + 60)); until [ -s "$work/port" ] || [ $SECONDS -ge $end ]; do sleep 0.1; done
out=$("$build/bench/install_bench" --directory "$work/p/directory.txt" \
  --server mirror1.volarix.example/volarix/demo_10/ --server short.volarix.example/volarix/demo_10/ \
  --server mirror3.volarix.example/volarix/demo_10 --proxy "127.0.0.1:$(cat "$work/port")" --dest "$work/dest")
echo "$out"
last=$(tail -n 1 <<<"$out")
[[ "$last" =~ ^install\ files=[0-9]+\ MB=[0-9.]+\ seconds=[0-9]+\.[0-9]{3}\ MBps=[0-9.]+$ ]] || { echo "bad figures line"; exit 1; }
cmp "$work/p/product/Resources/data/demo.dat" "$work/dest/Resources/data/demo.dat"
[ -x "$work/dest/Volarix.exe" ]
echo "install_bench: 1 passed, 0 failed"
