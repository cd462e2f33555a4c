#!/usr/bin/env bash
# The demo's last line after the installer's ways to end on Install: a signal
# it ended cleanly is told from a second close by its log, a crash from a
# kill by its status.
set -euo pipefail
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export XDG_DATA_HOME=$work
touch -d '1 minute ago' "$work/started"
mkdir "$work/copy" && echo "$work/copy" >"$work/volarix_install_10.txt"
echo '{"t":1.0,"page":"install","text":""}' >"$work/trace"
echo 'Unhandled exception: EXCEPTION_ACCESS_VIOLATION (0xC0000005)' >"$work/crash_log.txt"
crashed='This application has crashed.  Please send the file crash_log.txt to Corvane.'
while IFS='|' read -r ending shell_saw status expected; do
  printf 'Installer log.txt\n%s\n' "$ending" >"$work/log"
  line=$("$src/scripts/demo_ending" "$work/trace" "$work/log" "$status" "$shell_saw" "$work/started")
  grep -qF "$expected; the partial copy stays in $work/copy " <<<"$line" || fail "$ending $status: $line"
done <<T
Ending on signal 2|0|0|interrupted on its Install page (Ctrl+C)
Ending on signal 15|0|0|ended by signal 15 on its Install page
|0|0|closed on its Install page without the question (a second close)
|1|0|interrupted on its Install page (Ctrl+C)
$crashed|0|139|crashed (signal 11) on its Install page; its crash report is $work/crash_log.txt
|0|137|ended by signal 9 on its Install page
T
echo "demo_ending: 1 passed, 0 failed"
