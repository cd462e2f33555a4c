#!/usr/bin/env bash
# The demo's last line after the installer's ways to end on Install: a signal
# it ended cleanly is told from a second close by its log.
set -euo pipefail
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export XDG_DATA_HOME=$work
touch -d '1 minute ago' "$work/started"
mkdir "$work/copy" && echo "$work/copy" >"$work/volarix_install_10.txt"
echo '{"t":1.0,"page":"install","text":""}' >"$work/trace"
while IFS='|' read -r ending shell_saw expected; do
  printf 'Installer log.txt\n%s\nClean exit from threads.\n' "$ending" >"$work/log"
  line=$("$src/scripts/demo_ending" "$work/trace" "$work/log" 0 "$shell_saw" "$work/started")
  grep -qF "$expected; the partial copy stays in $work/copy " <<<"$line" || fail "$ending: $line"
done <<'T'
Ending on signal 2|0|interrupted on its Install page (Ctrl+C)
Ending on signal 15|0|ended by signal 15 on its Install page
|0|closed on its Install page without the question (a second close)
|1|interrupted on its Install page (Ctrl+C)
T
echo "demo_ending: 1 passed, 0 failed"
