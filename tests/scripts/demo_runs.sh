#!/usr/bin/env bash
# Each demo run keeps its installer's log and crash report in a folder of its
# own, build-demo/runs/<date>-<time>-XXXX/, where the installer runs: two runs
# of one clone never share a log. The build, the mirror, the installer and
# the last line are stand-ins.
set -euo pipefail
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
root=$work/clone
mkdir -p "$root/scripts" "$root/tools" "$root/build-demo" "$work/bin"
cp "$src/scripts/demo" "$root/scripts/demo"
for stub in "$root/scripts/need_packages" "$root/scripts/demo_ending" "$work/bin/cmake"; do
  printf '#!/bin/sh\nexit 0\n' >"$stub"
done
# The mirror gives its port at once and serves until it is stopped.
cat >"$root/tools/demo-mirror" <<'S'
#!/usr/bin/env bash
[ "$1" != --generate-only ] || { echo "$PWD/product"; exit 0; }
while [ $# -gt 0 ]; do [ "$1" != --port-file ] || echo 1 >"$2"; shift; done
exec sleep 600
S
# The installer writes its log beside itself and a crash report where it runs.
cat >"$root/build-demo/volarix-installer" <<'S'
#!/usr/bin/env bash
echo "run $VLX_RUN" >"$(dirname "$0")/Volarix Installer Log.txt"
echo "crash $VLX_RUN" >crash_log.txt
S
chmod +x "$root"/scripts/* "$root/tools/demo-mirror" "$root/build-demo/volarix-installer" "$work/bin/cmake"
for n in 1 2; do
  VLX_RUN=$n PATH="$work/bin:$PATH" DISPLAY=:0 bash "$root/scripts/demo" >"$work/out$n" 2>&1 ||
    fail "run $n: $(cat "$work/out$n")"
  dir=$(sed -n 's/^the installer.s log: \(.*\)\/Volarix Installer Log\.txt$/\1/p' "$work/out$n")
  [[ ${dir#"$root/build-demo/runs/"} =~ ^[0-9]{8}-[0-9]{6}-[^/]{4}$ ]] || fail "run $n's folder: $dir"
  [ "$(cat "$dir/Volarix Installer Log.txt")" = "run $n" ] || fail "run $n's log in $dir"
  [ "$(cat "$dir/crash_log.txt")" = "crash $n" ] || fail "run $n's crash report in $dir"
  [ ! -e "$dir/volarix-installer" ] || fail "run $n's program left in $dir"
done
[ "$(find "$root/build-demo/runs" -name 'Volarix Installer Log.txt' | wc -l)" = 2 ] || fail "the runs share a folder"
echo "demo_runs: 1 passed, 0 failed"
