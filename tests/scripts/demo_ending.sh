#!/usr/bin/env bash
# The demo's last line and status after the installer's ways to end: a signal
# it ended cleanly is told from a second close by its log, a crash from a
# kill by its status, a failed install by its trace in any language.
set -euo pipefail
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export XDG_DATA_HOME=$work
touch -d '1 minute ago' "$work/started"
mkdir "$work/copy" && echo "$work/copy" >"$work/volarix_install_10.txt"
i='{"t":1.0,"page":"install","text":""}' k="; the partial copy stays in $work/copy " f='{"t":9.0,"page":"finish","text":"'
echo 'Unhandled exception: EXCEPTION_ACCESS_VIOLATION (0xC0000005)' >"$work/crash_log.txt"
crashed='This application has crashed.  Please send the file crash_log.txt to Corvane.'
while IFS='|' read -r trace ending shell_saw status expected code; do
  printf '%s\n{"t":9.5,"page":"quit","text":""}\n' "$trace" >"$work/trace"
  printf 'Installer log.txt\n%s\n' "$ending" >"$work/log"
  got=0 && line=$("$src/scripts/demo_ending" "$work/trace" "$work/log" "$status" "$shell_saw" "$work/started") || got=$?
  [[ $line == *"$expected"* && $got = "$code" ]] || fail "$trace $ending $status: $line (status $got)"
done <<T
$i|Ending on signal 2|0|0|interrupted on its Install page (Ctrl+C)$k|130
$i|Ending on signal 15|0|0|ended by signal 15 on its Install page$k|143
$i||0|0|closed on its Install page without the question (a second close)$k|0
$i||1|0|interrupted on its Install page (Ctrl+C)$k|130
$i|$crashed|0|139|crashed (signal 11) on its Install page; its crash report is $work/crash_log.txt$k|139
$i||0|137|ended by signal 9 on its Install page$k|137
${f}Des problèmes sont survenus","install_failed":1}|||0|finished, but some files could not be installed|1
${f}Bei der Installation gab es Probleme","install_failed":1}|||0|finished, but some files could not be installed|1
${f}При установке возникли проблемы","install_failed":1}|||0|finished, but some files could not be installed|1
${f}J’ai terminé","install_failed":0}|||0|finished the install and quit|0
${f}J’ai terminé","install_failed":0}|||1|finished and launched the installed program|0
T
# The demo's exit trap, its mirror gone first: the folder goes, the status stays.
cleanup=$(sed -n '/^cleanup() {/,/^}/p' "$src/scripts/demo")
for left in 0 130; do
  mkdir -p "$work/copy" && got=0 && bash -c "set -euo pipefail; $cleanup"'; work=$1; sleep 60 & mirror=$!; kill $mirror; wait $mirror || :
    trap cleanup EXIT; exit "$2"' - "$work/copy" "$left" || got=$?
  [ "$got" = "$left" ] && [ ! -e "$work/copy" ] || fail "exit trap, mirror gone, leaving $left: status $got"
done
echo "demo_ending: 1 passed, 0 failed"
