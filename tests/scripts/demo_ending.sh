#!/usr/bin/env bash
# The demo's last line and status after the installer's ways to end: a signal
# it ended cleanly is told from a second close by its log, a crash from a
# kill by its status, a failed install by its trace in any language or, on
# its alert, by its log; then a signal to the demo's own shell.
set -euo pipefail
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export XDG_DATA_HOME=$work
touch -d '1 minute ago' "$work/started"
mkdir "$work/copy" && echo "$work/copy" >"$work/volarix_install_10.txt"
# Trace lines in the program's own formats (installer/wizard.cpp: trace_frame).
export LC_ALL=C
formats=$(sed -n '/^void trace_frame(/,/^}/p' "$src/installer/wizard.cpp" | grep -o '"\([^"\\]\|\\.\)*"')
format() { grep -F -m1 -- "$1" <<<"$formats" | sed 's/^"//; s/"$//; s/\\"/"/g'; }
head=$(format '\"page\":%s') flag=$(format '\"install_failed\":%d') signal=$(format '\"signal\":%d') end=$(format '}\n')
[[ $head == *'"buttons":%s' && -n $flag && -n $signal && -n $end ]] || fail "no trace formats in trace_frame"
# row T PAGE BUTTONS TEXT [FAILED [SIGNAL]]
row() {
  printf "$head" "$1" "\"$2\"" '""' "\"$4\"" '""' -1 "\"$3\""
  [ -z "${5:-}" ] || printf "$flag" "$5"
  [ -z "${6:-}" ] || printf "$signal" "$6"
  printf "$end"
}
i=$(row 1 install B "") k="; the partial copy stays in $work/copy " q="~$(row 9.5 quit "" "")"
# A failed install's Finish in three languages; then, a signal closing its
# alert, Install's and Finish's frames on the way out.
f1=$(row 9 finish C "Des problèmes sont survenus" 1) f2=$(row 9 finish C "Bei der Installation gab es Probleme" 1)
f3=$(row 9 finish C "При установке возникли проблемы" 1) whole=$(row 9 finish C "J’ai terminé" 0)
out2="$i~$(row 9 install B "" "" 2)~$(row 9.01 finish C "Des problèmes sont survenus" 1 2)"
out15="$i~$(row 9 install B "" "" 15)~$(row 9.01 finish C "Des problèmes sont survenus" 1 15)"
echo 'Unhandled exception: EXCEPTION_ACCESS_VIOLATION (0xC0000005)' >"$work/crash_log.txt"
crashed='This application has crashed.  Please send the file crash_log.txt to Corvane.'
# The failed install's alert, as its log places it.
alert='(utils:434)'
grep -q '"utils", 434);' "$src/engine/install_worker.cpp" || fail "the failed install's alert moved: $alert"
# (a line that names a status names the demo's own)
while IFS='|' read -r trace ending shell_saw status expected code log_age hidden; do
  rm -rf "$work/.copy.deleting-77" "$work/theirs" && mkdir -p "$work/copy" && echo "$work/copy" >"$work/volarix_install_10.txt"
  ours="Installing into $work/copy/\nMoved the cancelled copy $work/copy2/ aside to $work/.copy.deleting-77/ to delete it"
  if [ "$hidden" = theirs ]; then  # another demo's copy, listed after this run started
    mkdir "$work/theirs" && echo "$work/theirs/" >>"$work/volarix_install_10.txt"
  elif [ -n "$hidden" ]; then
    mkdir "$work/.copy.deleting-77" && echo "$work/.copy.deleting-77" >>"$work/volarix_install_10.txt"
    [ "$hidden" = alone ] && rmdir "$work/copy"
  fi
  printf '%s\n' "${trace//\~/$'\n'}" >"$work/trace"
  printf 'Installer log.txt\n%b\n%b\n' "$ours" "$ending" >"$work/log"
  [ -z "$log_age" ] || touch -d "$log_age" "$work/log"
  got=0 && line=$("$src/scripts/demo_ending" "$work/trace" "$work/log" "$status" "$shell_saw" "$work/started") || got=$?
  [[ $line == *"$expected"* && $line != *theirs* && $got = "$code" ]] || fail "$trace $ending $status: $line (status $got)"
  [[ ! $line =~ \(status\ ([0-9]+)\) ]] || [ "${BASH_REMATCH[1]}" = "$got" ] || fail "$line, leaving $got"
done <<T
$i|Ending on signal 2|0|0|interrupted on its Install page (Ctrl+C)$k|130
$i|Ending on signal 15|0|0|ended by signal 15 on its Install page$k|143
$i||0|0|closed on its Install page without the question (a second close)$k|0
$i||1|0|interrupted on its Install page (Ctrl+C)$k|130
$i|$crashed|0|139|crashed (signal 11) on its Install page; its crash report is $work/crash_log.txt$k|139
$i||0|137|ended by signal 9 on its Install page$k|137
$i~$f1$q|$alert|0|0|the install failed: some files could not be installed$k|1
$i~$f2$q|$alert|0|0|the install failed: some files could not be installed$k|1
$i~$f3$q|$alert|0|0|the install failed: some files could not be installed$k|1
$out2|$alert\\nEnding on signal 2|0|0|interrupted on its alert that the install failed (Ctrl+C)$k|130
$i~$f1|$alert\\nEnding on signal 2|0|0|interrupted on its Finish page after the install failed (Ctrl+C)$k|130
$out15|$alert\\nEnding on signal 15|0|0|ended by signal 15 on its alert that the install failed$k|143
$i~$f1|$alert\\nEnding on signal 15|0|0|ended by signal 15 on its Finish page after the install failed$k|143
$i|Ending on signal 15|0|0|closed on its Install page without the question (a second close)$k|0|2 minutes ago
$whole$q|||0|finished the install and quit|0
$whole|||1|finished and launched the installed program|0
$i|Ending on signal 2|0|0|interrupted on its Install page (Ctrl+C); the partial copy stays in $work/copy and what is left of the cancelled copy stays in $work/.copy.deleting-77 (delete those|130||beside
$(row 1 pick_destination CB "")$q|||0|cancelled on its Pick Destination page; what is left of the cancelled copy stays in $work/.copy.deleting-77 (delete that|0||alone
$i|Ending on signal 2|0|0|interrupted on its Install page (Ctrl+C)$k(delete that folder to remove it)|130||theirs
T
# The demo's exit trap, its mirror gone first: the folder goes, the status stays.
cleanup=$(sed -n '/^cleanup() {/,/^}/p' "$src/scripts/demo")
for left in 0 130; do
  mkdir -p "$work/copy" && got=0 && bash -c "set -euo pipefail; $cleanup"'; work=$1; sleep 60 & mirror=$!; kill $mirror; wait $mirror || :
    trap cleanup EXIT; exit "$2"' - "$work/copy" "$left" || got=$?
  [ "$got" = "$left" ] && [ ! -e "$work/copy" ] || fail "exit trap, mirror gone, leaving $left: status $got"
done
# A signal to the demo's own shell while the installer runs: to the shell
# alone, or to its process group as a terminal sends Ctrl+C to a foreground
# job. The stand-in ends as the installer does, when the last line is due or
# after 3 s; the line must come after it ended.
mkdir -p "$work/root/scripts" && printf '%s\n' "$i" >"$work/install_row"
printf '#!/bin/sh\n[ -e %q/ended ] || echo still running >%q/problems\ntouch %q/due; exec %q/scripts/demo_ending "$@"\n' \
  "$work" "$work" "$work" "$src" >"$work/root/scripts/demo_ending" && chmod +x "$work/root/scripts/demo_ending"
cat >"$work/standin" <<'S'
for s in 1 2 15; do trap "for _ in \$(seq 30); do [ -e $1/due ] && break; sleep 0.1; done
  echo 'Ending on signal $s' >>$1/log; touch $1/ended; exit 0" $s; done
cp $1/install_row $1/trace; touch "$1/ready"; while :; do sleep 0.2; done
S
tail=$(sed -n '/^run_installer() {/,$p' "$src/scripts/demo")
while IFS='|' read -r sig to code want; do
  rm -f "$work"/{ready,due,ended,problems,log,trace}
  setsid env --default-signal=INT bash -c "set -euo pipefail; root=\$1 work=\$2 trace=\$2/trace log=\$2/log
    run=(bash \$2/standin \$2); $tail" - "$work/root" "$work" >"$work/out" 2>&1 &
  shell=$! end=$((SECONDS + 30))
  until [ -e "$work/ready" ] || [ $SECONDS -ge $end ]; do sleep 0.1; done
  kill -s "$sig" -- "$to$shell"
  end=$((SECONDS + 60)); while kill -0 $shell 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
  if kill -0 $shell 2>/dev/null; then kill -KILL -- -$shell; fail "$sig to the demo: still running after 60 s"; fi
  got=0 && wait $shell || got=$?
  [[ $(tail -n 1 "$work/out") == "the installer was $want"* && $got = "$code" && ! -e $work/problems ]] ||
    fail "$sig to the demo: $(cat "$work/out" "$work/problems" 2>/dev/null) (status $got)"
done <<T
TERM||143|ended by signal 15 on its Install page
HUP||129|ended by signal 1 on its Install page
INT|-|130|interrupted on its Install page (Ctrl+C)
T
echo "demo_ending: 1 passed, 0 failed"
