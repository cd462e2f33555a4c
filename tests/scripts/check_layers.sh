#!/usr/bin/env bash
# The layering check passes on the tree, and each kind of fault in a small
# made-up tree fails it with the file and line named.
set -euo pipefail
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$src/scripts/check_layers" "$src" >/dev/null || fail "the tree itself"

# case: file, line, expected to pass (1) or fail (0)
cases=(
  'engine/a.cpp|#include "graphics/tman.h"|0'
  'platform/a.h|#include "engine/http.h"|0'
  'graphics/a.cpp|#include "ui/butn.h"|0'
  'ui/a.cpp|#include "installer/main.h"|0'
  'platform/a.cpp|#include <unistd.h>|0'
  'engine/a.cpp|#include <sys/socket.h>|0'
  'graphics/a.cpp|#include <GLFW/glfw3.h>|0'
  'ui/a.cpp|#include <X11/Xlib.h>|0'
  'platform/a.cpp|#include <GL/gl.h>|0'
  'graphics/a.cpp|#include <ft2build.h>|0'
  'ui/a.cpp|  #  include <GL/glx.h>|0'
  'os/a.cpp|#include <unistd.h>|1'
  'graphics/a.cpp|#include <GL/glext.h>|1'
  'ui/a.cpp|#include <ft2build.h>|1'
  'ui/a.cpp|#include "engine/http.h"|1'
  'installer/a.cpp|#include "ui/butn.h"|1'
  'platform/a.cpp|#include <minizip/unzip.h>|1'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line pass <<<"$c"
  rm -rf "$work/t" && mkdir -p "$work/t/$(dirname "$file")"
  printf '// a\n%s\n' "$line" >"$work/t/$file"
  if out=$("$src/scripts/check_layers" "$work/t" 2>&1); then got=1; else got=0; fi
  [ "$got" = "$pass" ] || fail "$file: '$line' gave $got: $out"
  if [ "$pass" = 0 ]; then grep -q "^$file:2: " <<<"$out" || fail "no file and line for '$line': $out"; fi
done
echo "check_layers: ${#cases[@]} cases"

# The library without a display, built from objects that call one symbol each.
rm -rf "$work/t" "$work/b" && mkdir -p "$work/t/os" "$work/b" && printf '// a\n' >"$work/t/os/a.cpp"
for c in glfwPollEvents:0 XOpenDisplay:0 glGetIntegerv:0 glXSwapBuffers:0 os_read_file:1 global_clock:1; do
  sym=${c%:*} pass=${c#*:}
  printf 'extern void %s(void);\nvoid f(void) { %s(); }\n' "$sym" "$sym" >"$work/b/o.c"
  cc -c "$work/b/o.c" -o "$work/b/os_part.cpp.o" && rm -f "$work/b/libos.a" && ar rcs "$work/b/libos.a" "$work/b/os_part.cpp.o"
  if out=$("$src/scripts/check_layers" "$work/t" "$work/b" 2>&1); then got=1; else got=0; fi
  [ "$got" = "$pass" ] || fail "libos.a needing $sym gave $got: $out"
  if [ "$pass" = 0 ]; then grep -q "libos.a(os_part.cpp.o): .*$sym" <<<"$out" || fail "no object named for $sym: $out"; fi
done
echo "check_layers: the library without a display"
