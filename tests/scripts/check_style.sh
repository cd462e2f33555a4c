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
  "ui/module.cpp|// a\nvoid f() { if (net_check(1, h,\n p, f) == 2) g(); }\n|0|2"
  "ui/module.cpp|// a\nvoid f() {\n  const int r = net_check(1, h, p, f);\n  if (r != 1) g(); }\n|0|4"
  "ui/module.cpp|// a\nvoid f() { if (net_check(1, h, p, f) == net_done) g(); }  // == 2\n|1|"
  "ui/module.cpp|// a\nvoid f() { int r = net_check(1, h, p, f); g(r); }\nvoid k(int r) { if (r == 2) g(); }\n|1|"
  "ui/module.cpp|// a\nvoid f() {\n  switch (install_action) {\n    case 3: g();\n  }\n}\n|0|4"
  "ui/module.cpp|// a\nvoid f() { install_action = 3; }\n|0|2"
  "ui/module.cpp|// a\nvoid f() { g(os_dir(2)); }\n|0|2"
  "ui/module.cpp|// a\nvoid f() { OGL_set_state(1, 0, 1, 0, 1, 1); }\n|0|2"
  "ui/module.cpp|// a\nvoid f() { OGL_set_state({.texture_units = 1}); }\n|1|"
  "ui/module.cpp|// a\nvoid f() { OGL_draw_tex_quad(t, 113, 1.0f, x); }\n|0|2"
  "ui/module.cpp|// a\nvoid f() {\n  OGL_draw_tex_quad(t, slot_white, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0); }\n|0|3"
  "ui/module.cpp|// a\nvoid f() { OGL_draw_string(slot_field_text, 2, 3, \"OGL_draw_line(4\"); }\n|1|"
  "docs/a.md|See \`ui/module.cpp: here\`.\n|1|"
  "docs/a.md|x\nSee \`ui/module.cpp:\n  gone\`.\n|0|2"
  "docs/a.md|See \`ui/moved.cpp: here\`.\n|0|1"
  "docs/a.md|\`ui/module*.cpp: most_kept = 4\`\n|1|"
  "docs/a.md|\`ui/module.cpp: most_kept = 2\`\n|0|1"
  "docs/a.md|\`ui/module.cpp: most_gone = 2\`\n|0|1"
  "docs/a.md|Calls \`gone_name\` and \`here(i)\`.\n|0|1"
  "docs/a.md|x\nat most four per\nstream\n|1|"
  "docs/a.md|x\nat most two per\nstream\n|0|2"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file text pass line <<<"$c"
  rm -rf "$work/t" && mkdir -p "$work/t/$(dirname "$file")" "$work/t/docs"
  printf '## Glossary\n\n| name | what |\n|---|---|\n| `KNOWN_` | known |\n' >"$work/t/docs/style.md"
  mkdir -p "$work/t/tools" && printf 'int KNOWN_user;\n' >"$work/t/tools/known.cpp"
  # The file the docs' cases refer to.
  [[ $file == docs/* ]] && mkdir -p "$work/t/ui" && printf '// a\nconstexpr int most_kept = 4;\nvoid here() {}\n' >"$work/t/ui/module.cpp" &&
    mkdir -p "$work/t/engine" && printf '// a\nconstexpr int max_expansions_per_stream = 4;\n' >"$work/t/engine/install_worker.cpp"
  printf '%b' "$text" >"$work/t/$file"
  if out=$(python3 "$src/scripts/check_style" "$work/t" 2>&1); then got=1; else got=0; fi
  [ "$got" = "$pass" ] || fail "$file case gave $got: $out"
  if [ "$pass" = 0 ]; then grep -q "^$file:$line: " <<<"$out" || fail "no $file:$line in: $out"; fi
done
echo "check_style: ${#cases[@]} cases"
