#!/usr/bin/env bash
# The style check passes on the tree, and each kind of fault in a small
# made-up tree fails it with the file and line named.
set -euo pipefail
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

python3 "$src/scripts/check_style" "$src" >/dev/null || fail "the tree itself"

# Texts with \n for line ends; printf %b writes them.
good_index='// A module.\n//\n//   One    the first part\n//   Two\n#include <string>\n'
one='// --- [One] ---------------------------------------------------------------\n'
two='// --- [Two] ---------------------------------------------------------------\n'
# case: file|text|pass (1) or fail (0)|line the fault names
cases=(
  "ui/module.cpp|${good_index}${one}int a;\n${two}|1|"
  "ui/module.cpp|${good_index}${one}int a;\n|0|4"
  "ui/module.cpp|${good_index}${one}${two}// --- [Three] ------\n|0|8"
  "ui/module.cpp|${good_index}${two}${one}|0|3"
  "ui/module.cpp|${good_index}// --- 1. One ------\n|0|6"
  "ui/module.cpp|// a\nvoid f() { tex_manager.load(TEX_policy_silent, 5, 0x201, TEX_load_now, \"x\"); }\n|0|2"
  "ui/module.cpp|// a\nvoid f() { tex_manager.load(TEX_policy_silent, 5, TEX_rgb, TEX_load_now, \"x\"); }\n|1|"
  "ui/module.h|// a\nint ZZZ_thing(int a);\n|0|2"
  "ui/module.h|// a\nint KNOWN_thing(int a);\n|1|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file text pass line <<<"$c"
  rm -rf "$work/t" && mkdir -p "$work/t/$(dirname "$file")" "$work/t/docs"
  printf '## Glossary\n\n| name | what |\n|---|---|\n| `KNOWN_` | known |\n' >"$work/t/docs/style.md"
  printf '%b' "$text" >"$work/t/$file"
  if out=$(python3 "$src/scripts/check_style" "$work/t" 2>&1); then got=1; else got=0; fi
  [ "$got" = "$pass" ] || fail "$file case gave $got: $out"
  if [ "$pass" = 0 ]; then grep -q "^$file:$line: " <<<"$out" || fail "no $file:$line in: $out"; fi
done
echo "check_style: ${#cases[@]} cases"
