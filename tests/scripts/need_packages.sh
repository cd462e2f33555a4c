#!/usr/bin/env bash
# scripts/need_packages asks dpkg and installs only what is missing: with
# everything installed it calls neither apt-get nor sudo.
set -euo pipefail
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir "$work/bin"
# dpkg-query knows the packages listed in $work/installed; apt-get and sudo
# leave a line for every call.
cat >"$work/bin/dpkg-query" <<'S'
#!/bin/sh
for p; do :; done
grep -qx "$p" "$WORK/installed" && echo installed || exit 1
S
printf '#!/bin/sh\necho "apt-get $*" >>"$WORK/calls"\n' >"$work/bin/apt-get"
printf '#!/bin/sh\necho "sudo" >>"$WORK/calls"\nexec env "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
export WORK=$work PATH="$work/bin:$PATH"

printf 'cmake\nzip\n' >"$work/installed"
"$src/scripts/need_packages" cmake zip >/dev/null || fail "everything installed"
[ ! -e "$work/calls" ] || fail "called with everything installed: $(cat "$work/calls")"

"$src/scripts/need_packages" cmake xdotool zip >/dev/null || fail "one missing"
grep -q 'apt-get install -y --no-install-recommends xdotool$' "$work/calls" || fail "not only xdotool: $(cat "$work/calls")"
# A list file's names count as well, its comments not.
rm -f "$work/calls"
printf '# the tools\ncmake xdotool  # and one more\n' >"$work/list"
"$src/scripts/need_packages" --list "$work/list" zip >/dev/null || fail "a list"
grep -q 'apt-get install -y --no-install-recommends xdotool$' "$work/calls" || fail "list: $(cat "$work/calls")"
echo "need_packages: asks dpkg first"
