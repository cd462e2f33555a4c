#!/usr/bin/env bash
# Fails when the program named loads a display library (GLFW, X11, xcb,
# OpenGL, EGL): the download client must run on a machine without them.
# Usage: no_display_libs.sh program
set -euo pipefail
libs=$(ldd "$1")
if grep -Ei 'lib(glfw|X11|Xrandr|Xext|xcb|GL|GLX|GLdispatch|OpenGL|EGL)[.-]' <<<"$libs"; then
  echo "$1 loads the display libraries above" >&2
  exit 1
fi
echo "$1 loads no display library"
