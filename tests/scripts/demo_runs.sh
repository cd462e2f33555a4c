#!/usr/bin/env bash
# Each demo run keeps its installer's log and crash report in a folder of its own, build-demo/runs/<date>-<time>-XXXX/,
# where the installer runs; the build, the mirror, the installer and the last line are stand-ins.
set -euo pipefail
src=$2 work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
root=$work/clone
mkdir -p "$root/scripts" "$root/tools" "$root/build-demo" "$work/bin" && cp "$src/scripts/demo" "$root/scripts/"
for stub in scripts/need_packages scripts/demo_ending tools/demo-mirror build-demo/volarix-installer; do
  printf '#!/usr/bin/env bash\n' >"$root/$stub" && chmod +x "$root/$stub"
done
cp "$root/scripts/need_packages" "$work/bin/cmake"
# The mirror serves until stopped; the installer logs beside itself and reports a crash where it runs.
echo '[ "$1" != --generate-only ] || exit 0
while [ $# -gt 0 ]; do [ "$1" != --port-file ] || echo 1 >"$2"; shift; done; exec sleep 600' >>"$root/tools/demo-mirror"
echo 'echo "run $VLX_RUN" >"$(dirname "$0")/Volarix Installer Log.txt"; echo "crash $VLX_RUN" >crash_log.txt' \
  >>"$root/build-demo/volarix-installer"
for n in 1 2; do
  VLX_RUN=$n PATH="$work/bin:$PATH" DISPLAY=:0 bash "$root/scripts/demo" >"$work/out" 2>&1 || fail "run $n: $(cat "$work/out")"
  dir=$(sed -n 's/^the installer.s log: \(.*\)\/Volarix Installer Log\.txt$/\1/p' "$work/out")
  [[ ${dir#"$root/build-demo/runs/"} =~ ^[0-9]{8}-[0-9]{6}-[^/]{4}$ ]] || fail "run $n's folder: $dir"
  [ "$(cat "$dir/Volarix Installer Log.txt" "$dir/crash_log.txt")" = "run $n"$'\n'"crash $n" ] || fail "run $n in $dir"
  [ ! -e "$dir/volarix-installer" ] || fail "run $n's program left in $dir"
done
[ "$(find "$root/build-demo/runs" -name 'Volarix Installer Log.txt' | wc -l)" = 2 ] || fail "the runs share a folder"
echo "demo_runs: 1 passed, 0 failed"
