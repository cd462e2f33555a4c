#!/usr/bin/env bash
# scripts/check_packages fails on a list that lacks a library the build asks
# pkg-config for, and names it.
set -euo pipefail
src=$2
command -v dpkg-query >/dev/null || { echo "not a Debian system: nothing to check"; exit 0; }
list=$(sed 's/#.*//' "$src/scripts/packages-build.txt" | tr -s ' \n' ' ' | sed 's/libdeflate-dev //')
out=$("$src/scripts/check_packages" $list) && { echo "FAIL: passed without libdeflate-dev"; exit 1; }
grep -q 'libdeflate.pc: from libdeflate-dev' <<<"$out" || { echo "FAIL: $out"; exit 1; }
echo "check_packages: a missing library is found"
