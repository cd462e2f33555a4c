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
# The made-up tree's header of named values and the module the docs name.
draw_h='// a\nenum { slot_white = 61, slot_field_text = 54 };\nenum { blend_none = 0, blend_on = 1 };\n'
draw_h+='enum { pick_open = 0, pick_dir = 2 };\nenum shape_kind { shape_round = 1 };\n'
draw_h+='bool pick_dialog(int kind, int flag);\nvoid draw_line(int colour_slot, float alpha);\n'
draw_h+='void set_blend(int blend_mode);\nvoid draw_quad(int tex, int slot, float a, int units, int mode);\n'
draw_h+='int font_get(int slot);\nvoid set_shape(shape_kind shape);\n'
draw_cpp='// a\nbool pick_dialog(int kind, int flag) { return kind == pick_dir && flag; }\n'
draw_cpp+='void draw_quad(int tex, int slot, float a, int units, int mode) { set_blend(mode); }\n'
draw_cpp+='int font_get(int slot) { return slot == 1; }\n'
module='// a (entering)\nconstexpr int most_kept = 4;\nconstexpr long most_list_bytes = long(16) << 20;\n'
module+='enum { err_one = 20001, err_two, err_three };\nvoid here() {}\nvoid rest_stream(float& t) { t += 30.0f; }\n'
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
  # Named arguments come from ui/pick.h below: by type name, by the prefix's
  # word in the parameter's name, by what the body compares, passed on whole.
  "ui/module.cpp|// a\nvoid f() { g(pick_dialog(2, 1)); }\n|0|2"
  "ui/module.cpp|// a\nvoid f() { g(pick_dialog(pick_dir, 1)); }\n|1|"
  "ui/module.cpp|// a\nvoid f() { draw_line(113, 1.0f); }\n|0|2"
  "ui/module.cpp|// a\nvoid f() { set_shape(1); }\n|0|2"
  "ui/module.cpp|// a\nvoid f() {\n  draw_quad(t, slot_white, 1, 1, 3); }\n|0|3"
  "ui/module.cpp|// a\nvoid f() { draw_quad(t, slot_white, 1, 1, blend_on); font_get(0); }\n|1|"
  "ui/module.cpp|// a\nvoid f() { draw_line(slot_field_text, 2); g(\"draw_line(4\"); }\n|1|"
  "docs/a.md|See \`ui/module.cpp: here\`.\n|1|"
  "docs/a.md|x\nSee \`ui/module.cpp:\n  gone\`.\n|0|2"
  "docs/a.md|See \`ui/moved.cpp: here\`.\n|0|1"
  "docs/a.md|\`ui/module*.cpp: most_kept = 4\`\n|1|"
  "docs/a.md|\`ui/module.cpp: most_kept = 2\`\n|0|1"
  "docs/a.md|\`ui/module.cpp: most_gone = 2\`\n|0|1"
  "docs/a.md|Calls \`gone_name\` and \`here(i)\`.\n|0|1"
  "docs/a.md|Calls \`here\`,\n\`nowhere\`.\n|0|2"
  "docs/a.md|Only a comment says \`entering\`.\n|0|1"
  "docs/a.md|x\nat most four per\nstream\n|1|"
  "docs/a.md|x\nat most two per\nstream\n|0|2"
  "docs/a.md|It rests 30 s (\`rest_stream\`), keeps \`most_kept\` (4) and the list at most 16 MB.\n|1|"
  "docs/a.md|x\nIt rests 20 s (\`rest_stream\`).\n|0|2"
  "docs/a.md|Keeps \`ui/module.cpp: most_kept\`\n(5 of them).\n|0|2"
  "docs/a.md|Keeps 3 of \`most_kept\` or fewer.\n|0|1"
  "docs/a.md|The list takes at most 15 MB.\n|0|1"
  "docs/a.md|\`most_kept = 5\`\n|0|1"
  "docs/a.md|One of the codes 20001-20003.\n|1|"
  "docs/a.md|One of the codes 20001-20002.\n|0|1"
  "docs/a.md|x\n\`\`\`\nLayers \` not a name\n\`\`\`\nCalls \`here\`.\n|1|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file text pass line <<<"$c"
  rm -rf "$work/t" && mkdir -p "$work/t/$(dirname "$file")" "$work/t/docs"
  printf '## Glossary\n\n| name | what |\n|---|---|\n| `KNOWN_` | known |\n' >"$work/t/docs/style.md"
  mkdir -p "$work/t/tools" "$work/t/ui" && printf 'int KNOWN_user;\n' >"$work/t/tools/known.cpp"
  printf '%b' "$draw_h" >"$work/t/ui/pick.h" && printf '%b' "$draw_cpp" >"$work/t/ui/pick.cpp"
  # The file the docs' cases refer to.
  [[ $file == docs/* ]] && printf '%b' "$module" >"$work/t/ui/module.cpp" &&
    mkdir -p "$work/t/engine" && printf '// a\nconstexpr int max_expansions_per_stream = 4;\n' >"$work/t/engine/install_worker.cpp"
  printf '%b' "$text" >"$work/t/$file"
  if out=$(python3 "$src/scripts/check_style" "$work/t" 2>&1); then got=1; else got=0; fi
  [ "$got" = "$pass" ] || fail "$file case $text gave $got: $out"
  if [ "$pass" = 0 ]; then grep -q "^$file:$line: " <<<"$out" || fail "no $file:$line in: $out"; fi
done

# The layout of changed lines: a line badly laid out since the tagged release
# fails with its file and line; the same line left as the release had it
# passes, and so does a tree without history (with a note).
command -v git-clang-format >/dev/null || { echo "check_style: ${#cases[@]} cases (no git-clang-format)"; exit 0; }
g=$work/g
mkdir -p "$g/ui" "$g/docs" && cp "$src/.clang-format" "$g/"
printf '## Glossary\n' >"$g/docs/style.md"
printf '// a\nint f(int a) {\n  if (a)   return 1;\n  return 0;\n}\n' >"$g/ui/module.cpp"
gitq() { git -C "$g" -c user.name=t -c user.email=t@t "$@" >/dev/null 2>&1; }
gitq init -q && gitq add -A && gitq commit -qm one && gitq tag v1
out=$(python3 "$src/scripts/check_style" "$g" 2>&1) || fail "an old line badly laid out: $out"
printf 'int h(int a) { return a; }\nint g(int b) {\n  if (b)   return 1;\n  return 0;\n}\n' >>"$g/ui/module.cpp"
gitq commit -qam two
if out=$(python3 "$src/scripts/check_style" "$g" 2>&1); then fail "a changed line badly laid out passed"; fi
grep -q "^ui/module.cpp:8: " <<<"$out" || fail "no ui/module.cpp:8 in: $out"
[ "$(grep -c "^ui/" <<<"$out")" = 1 ] || fail "more than the changed lines in: $out"
rm -rf "$g/.git"
out=$(python3 "$src/scripts/check_style" "$g" 2>&1) || fail "a tree without history: $out"
grep -q "not checked" <<<"$out" || fail "no note without history: $out"
echo "check_style: ${#cases[@]} cases and the layout of changed lines"
