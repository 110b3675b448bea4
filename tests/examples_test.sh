#!/bin/bash
# The nightly-event examples and the manual pages: the crontab line has five
# time fields and the event command line with absolute paths and, run for
# real through sh -c in a scratch folder, leaves the log in its file and only
# failures and warnings for cron's mail; the systemd units verify, and the
# service's command line fails a night that reported an error; the log's
# rotation runs; the manual pages format without a warning, name each other,
# and show the crontab line that the README shows.
set -u
src=$(cd "$QK_SOURCE" && pwd)
bin=$QK_BIN
fails=0
fail() { echo "$1"; fails=$((fails + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

line=$(grep -v '^#' "$src/examples/quorkeep.crontab" | grep -v '^$')
[ "$(echo "$line" | wc -l)" -eq 1 ] || fail "crontab: one entry expected"
read -r m h dom mon dow rest <<<"$line"
for f in "$m" "$h" "$dom" "$mon" "$dow"; do
  [[ "$f" =~ ^(\*|[0-9]+([,-][0-9]+)*)(/[0-9]+)?$ ]] || fail "crontab: bad time field [$f]"
done
# The event command line names the installed program and the configuration
# file by their absolute paths, the file in the folder that cd goes to.
[[ "$rest" =~ ^cd\ ([^ ]+)\ \&\&\ @bindir@/quorkeep\ ([^ ]+)/QUORIX\.CFG\ /EVENT=Y\ \>\> ]] &&
  [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] || fail "crontab: no event command line [$rest]"
[ "$m" -le 59 ] && [ "$h" -le 23 ] || fail "crontab: time out of range"
[[ "$rest" != *%* ]] || fail "crontab: a % in the command (cron turns it into a line end)"

# A night's game folder: the sample data with every slot finished. good: 45
# records left after the rotation; low: 35 (fewer than two sets of 20);
# failed: 5 records, fewer than one set.
night() {
  local d=$1 kind=$2 keep=65
  mkdir -p "$d"
  cp "$src/demo/QUORIX.CFG" "$src/demo/QUORIX.QUE" "$d/"
  local answered=20
  case $kind in
    low) keep=55 ;;
    failed) keep=5 ;;
    few) answered=0 ;;
  esac
  head -n "$keep" "$src/demo/QUORIX.DAT" > "$d/QUORIX.DAT"
  for i in 1 2 3 4 5 6 7 8 9 10; do
    printf '%s\r\n' "SYSOP JANE,  3 ,YYYYYYYYYYYYYYYYYYYY, $answered ,12/20"
  done > "$d/QUORIX.SCO"
}
stamp='^quorkeep: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: '
screen="Creating file containing answers to last set of questions
Appending old questions to QUORQUE.OLD, for your use only
Extracting 20 questions from database
Creating QUORIX.QUE file with new questions
Rewriting question database, less questions extracted"
done_45="end: rotation done: a new set of 20 questions, 45 left in QUORIX.DAT"
done_35="end: rotation done: a new set of 20 questions, 35 left in QUORIX.DAT"
error_62="ERROR 62 (input past end of file) at line 601: the rotation stopped reading the new set from QUORIX.DAT (it holds fewer records than the set size of 20)"
warning_35="WARNING: 35 questions left in QUORIX.DAT, enough for 1 more night at 20 a night; add or import questions"
# The text as a literal part of an extended regular expression.
literal() { sed 's/[][\\.*^$()+?{}|]/\\&/g' <<<"$1"; }
# matches NAME TEXT REGEX: TEXT matches the extended regular expression.
matches() { grep -qE -- "$3" <<<"$2" || fail "$1: [$2] does not match [$3]"; }
same() { [ "$2" = "$3" ] || fail "$1: got [$2] expected [$3]"; }

# The crontab line for real: the game folder and the program put in, run by
# sh -c from another folder with cron's sparse environment; what it prints is
# what cron would mail.
game="$scratch/game"
cron_cmd=${rest//\/srv\/bbs\/doors\/quorix/$game}
cron_cmd=${cron_cmd//@bindir@\/quorkeep/$bin}
cron_night() {  # kind
  rm -rf "$game"
  night "$game" "$1"
  [ -f "$scratch/quorkeep.log" ] && mv "$scratch/quorkeep.log" "$game/quorkeep.log"
  (cd / && env -i PATH=/usr/bin:/bin HOME="$scratch" SHELL=/bin/sh sh -c "$cron_cmd" \
    > "$scratch/mail" 2>&1)
  echo $? > "$scratch/rc"
  mv "$game/quorkeep.log" "$scratch/quorkeep.log"
}
cron_night good
same "cron good: status" "$(cat "$scratch/rc")" 0
same "cron good: mail" "$(cat "$scratch/mail")" ""
log=$(cat "$scratch/quorkeep.log")
matches "cron good: first line" "$(head -1 <<<"$log")" "${stamp}start: $(literal "$bin $game/QUORIX.CFG") /EVENT=Y\$"
matches "cron good: last line" "$(tail -1 <<<"$log")" "${stamp}${done_45}\$"
same "cron good: screen lines" "$(sed '1d;$d' <<<"$log")" "$screen"

cron_night failed
same "cron failed: status" "$(cat "$scratch/rc")" 0
mail=$(cat "$scratch/mail")
same "cron failed: one mail line" "$(grep -c . <<<"$mail")" 1
matches "cron failed: mail" "$mail" "${stamp}$(literal "$error_62")"
log=$(cat "$scratch/quorkeep.log")
same "cron failed: two runs in the log" "$(grep -cE "${stamp}start: " <<<"$log")" 2
matches "cron failed: last line" "$(tail -1 <<<"$log")" "${stamp}end: $(literal "$error_62")"
same "cron failed: report row" "$(tail -2 <<<"$log" | head -1)" "ERROR # 62   LINE # 601"

cron_night low
same "cron low: mail" "$(sed -E "s/${stamp}//" "$scratch/mail")" "$warning_35"
log=$(cat "$scratch/quorkeep.log")
same "cron low: warning in the log" "$(tail -2 <<<"$log" | head -1 | sed -E "s/${stamp}//")" "$warning_35"
matches "cron low: last line" "$(tail -1 <<<"$log")" "${stamp}${done_35}\$"
rm -rf "$game" "$scratch/quorkeep.log"

units=$(mktemp -d -p "$scratch")
cp "$src/examples/quorkeep-event.service" "$src/examples/quorkeep-event.timer" "$units/"
service="$units/quorkeep-event.service"
exec_line=$(sed -n 's/^ExecStart=//p' "$service")
[ "$(echo "$exec_line" | wc -l)" -eq 1 ] || fail "service: one ExecStart expected"
dir=$(sed -n 's/^WorkingDirectory=//p' "$service")
[[ "$rest" == "cd $dir &&"* ]] || fail "crontab and service: not the same game folder"

# The service's command line for real, as systemd would run it (it has no
# shell syntax): the wrapper fails a night that reported an error.
svc_cmd=${exec_line//@pkglibexecdir@\/quorkeep-event/$src/examples/quorkeep-event}
svc_cmd=${svc_cmd//@bindir@\/quorkeep/$bin}
[[ "$svc_cmd" == "$src/examples/quorkeep-event $bin "* ]] || fail "service: ExecStart [$exec_line]"
svc_night() {  # kind [journal]
  rm -rf "$game"
  night "$game" "$1"
  : > "$scratch/err"
  local journal=
  [ $# -gt 1 ] && journal=$(stat -L -c %d:%i "$scratch/err")
  (cd "$game" && env -i PATH=/usr/bin:/bin ${journal:+JOURNAL_STREAM=$journal} sh -c "$svc_cmd" \
    > "$scratch/out" 2> "$scratch/err" < /dev/null)
  echo $? > "$scratch/rc"
}
svc_night good
same "service good: status" "$(cat "$scratch/rc")" 0
same "service good: standard error" "$(cat "$scratch/err")" ""
matches "service good: last line" "$(tail -1 "$scratch/out")" "${stamp}${done_45}\$"
same "service good: screen lines" "$(sed '1d;$d' "$scratch/out")" "$screen"
svc_night failed
same "service failed: status (unit marked failed)" "$(cat "$scratch/rc")" 1
matches "service failed: standard error" "$(cat "$scratch/err")" "${stamp}$(literal "$error_62")"
matches "service failed: last line" "$(tail -1 "$scratch/out")" "${stamp}end: ERROR 62 "
svc_night low
same "service low: status" "$(cat "$scratch/rc")" 0
same "service low: standard error" "$(sed -E "s/${stamp}//" "$scratch/err")" "$warning_35"
svc_night failed journal
same "service journal: status" "$(cat "$scratch/rc")" 1
matches "service journal: priority err" "$(cat "$scratch/err")" "^<3>quorkeep: .*: ERROR 62 "
svc_night low journal
matches "service journal: priority warning" "$(cat "$scratch/err")" "^<4>quorkeep: .*: WARNING: 35 "

# A night stopped during the pause of the player check fails the unit: by
# SIGTERM to the service's whole process group (what systemctl stop does),
# or to the program alone.
stopped_few="stopped by SIGTERM after the player check (0 players have completed the set, 3 needed); no file was changed"
svc_stop() {  # whom: group or program
  rm -rf "$game"
  night "$game" few
  : > "$scratch/out"
  set -m
  (cd "$game" && exec env -i PATH=/usr/bin:/bin sh -c "exec $svc_cmd" \
    > "$scratch/out" 2> "$scratch/err" < /dev/null) &
  local group=$! i
  set +m
  for i in $(seq 400); do
    grep -q "Not Enough Players" "$scratch/out" && break
    sleep 0.05
  done
  if [ "$1" = group ]; then
    kill -TERM -- "-$group"
  else
    kill -TERM "$(pgrep -g "$group" -x quorkeep)"
  fi
  wait "$group"
  echo $? > "$scratch/rc"
}
for whom in group program; do
  svc_stop "$whom"
  same "service stopped ($whom): status (unit marked failed)" "$(cat "$scratch/rc")" 1
  same "service stopped ($whom): standard error" "$(sed -E "s/${stamp}//" "$scratch/err")" "$stopped_few"
  matches "service stopped ($whom): last line" "$(tail -1 "$scratch/out")" "${stamp}end: $(literal "$stopped_few")\$"
done
rm -rf "$game"

if command -v systemd-analyze >/dev/null 2>&1; then
  # The program path in the unit must exist for verify: the wrapper from
  # examples/ stands in for the installed one.
  sed -i "s|^ExecStart=[^ ]*|ExecStart=$src/examples/quorkeep-event|; s|^User=.*||" "$service"
  out=$(cd "$units" && systemd-analyze verify --man=no ./quorkeep-event.timer ./quorkeep-event.service 2>&1)
  # Only complaints about these units count (the host's own units may warn).
  echo "$out" | grep -E 'quorkeep-event\.(service|timer)' | grep -v 'WorkingDirectory' && fail "systemd-analyze verify"
  systemd-analyze calendar "$(grep OnCalendar "$units/quorkeep-event.timer" | cut -d= -f2)" >/dev/null ||
    fail "timer: bad OnCalendar"
else
  echo "examples: systemd-analyze is not installed; the units are checked by their keys only"
  for k in Type WorkingDirectory ExecStart StandardOutput StandardError; do
    grep -q "^$k=" "$service" || fail "service: no $k"
  done
  grep -q '^OnCalendar=' "$units/quorkeep-event.timer" || fail "timer: no OnCalendar"
fi

# The log rotation: weekly, compressed, a missing or empty log left alone,
# as the BBS user. Where logrotate is installed, run for real on a scratch
# game folder as this user.
rot=$src/examples/quorkeep.logrotate
for k in weekly compress missingok notifempty; do
  grep -qE "^\s+$k\s*$" "$rot" || fail "logrotate: no $k"
done
log_path=$(sed -n 's/^\(\/[^ ]*\) {$/\1/p' "$rot")
[ "$log_path" = "$dir/quorkeep.log" ] || fail "logrotate: not the log of the crontab line [$log_path]"
if command -v logrotate >/dev/null 2>&1 || [ -x /usr/sbin/logrotate ]; then
  lr=$(command -v logrotate || echo /usr/sbin/logrotate)
  me="$(id -un) $(id -gn)"
  mkdir -m 755 "$scratch/rot"
  sed "s|$dir|$scratch/rot|; s|\bbbs bbs\b|$me|" "$rot" >"$scratch/rot.conf"
  chmod 644 "$scratch/rot.conf"
  rotate() { "$lr" -s "$scratch/rot.state" -f "$scratch/rot.conf" 2>&1; }
  printf 'night one\nnight two\n' >"$scratch/rot/quorkeep.log"
  out=$(rotate) || fail "logrotate failed: $out"
  same "logrotate: the old log compressed" "$(zcat "$scratch/rot/quorkeep.log.1.gz" 2>&1)" "night one
night two"
  same "logrotate: a fresh empty log" "$(stat -c '%s %a %U' "$scratch/rot/quorkeep.log" 2>&1)" "0 644 $(id -un)"
  out=$(rotate) || fail "logrotate of an empty log failed: $out"
  [ ! -e "$scratch/rot/quorkeep.log.2.gz" ] || fail "logrotate: an empty log was rotated"
  rm "$scratch/rot/quorkeep.log"
  out=$(rotate) || fail "logrotate without a log failed: $out"
  rm -rf "$scratch/rot"
else
  echo "examples: logrotate is not installed; the log rotation is checked by its keys only"
fi

# The Windows example: a batch file with CR LF line ends, the Task Scheduler
# line that schedules it daily, and the event command line.
cmd=$src/packaging/windows/quorkeep-event.cmd
[ "$(grep -c $'\r$' "$cmd")" -eq "$(wc -l <"$cmd")" ] || fail "event.cmd: not CR LF throughout"
grep -Eq '^rem +schtasks /Create /SC DAILY /ST [0-2][0-9]:[0-5][0-9] /TN "[^"]+" /TR "[^"]+\.cmd"' "$cmd" ||
  fail "event.cmd: no Task Scheduler line"
grep -q '^quorkeep.exe QUORIX.CFG /EVENT=Y >> quorkeep.log 2>&1 < NUL' "$cmd" || fail "event.cmd: no event command line"

if command -v groff >/dev/null 2>&1; then
  for page in "$src"/man/*.[1-8]; do
    warn=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warn" ] || fail "manual page $(basename "$page"): $warn"
  done
  # Every report place of the program is explained, by its number or in a
  # range "A to B", under Report lines.
  lines=$(groff -man -Tutf8 "$src/man/quorkeep.1" 2>/dev/null | sed "s/.\x08//g" |
    sed -n '/^ *Report lines/,/^[A-Z]/p')
  for n in $(sed -n 's/.*= \([0-9][0-9]*\);.*/\1/p' "$src/src/program/places.h" | sort -un); do
    grep -qw "$n" <<<"$lines" && continue
    grep -oE '[0-9]+ to [0-9]+' <<<"$lines" | awk -v n="$n" '$1 <= n && n <= $3 {f = 1} END {exit !f}' ||
      fail "manual page: report line $n is not explained"
  done
  groff -man -Tutf8 "$src/man/quorkeep.1" 2>/dev/null | sed "s/.\x08//g" | grep -q "^EXAMPLES" ||
    fail "manual page: no EXAMPLES"
  groff -man -Tutf8 "$src/man/quorkeep.1" 2>/dev/null | sed "s/.\x08//g" | grep -q "EVENT=Y" || fail "manual page: no event mode"
  # Each manual page names every other one under SEE ALSO.
  for page in "$src"/man/*.[1-8]; do
    see=$(groff -man -Tutf8 "$page" 2>/dev/null | sed "s/.\x08//g" | sed -n '/^SEE ALSO/,/^[A-Z]/p')
    for other in "$src"/man/*.[1-8]; do
      [ "$other" = "$page" ] && continue
      name=$(basename "$other")
      grep -qF "${name%.*}(${name##*.})" <<<"$see" || fail "manual page $(basename "$page"): SEE ALSO lacks $name"
    done
  done
  # The manual page and the README show the crontab line of the package's
  # example, in its absolute form, and the two informational words.
  page_text=$(groff -man -Tutf8 -rLL=300n "$src/man/quorkeep.1" 2>/dev/null | sed "s/.\x08//g")
  package_line=$(sed 's|@bindir@|/usr/bin|' <<<"$line")
  grep -qxF "    $package_line" "$src/README.md" || fail "README: not the crontab line [$package_line]"
  grep -qF "${package_line%%>>*}>> quorkeep.log < /dev/null" <<<"$page_text" ||
    fail "manual page: not the crontab line [${package_line%%>>*}]"
  for word in --help --version; do
    grep -qE "^ +$word( |$)" <<<"$page_text" || fail "manual page: $word is not explained"
  done
  db_page=$(groff -man -Tutf8 "$src/man/quorkeep-db.1" 2>/dev/null | sed "s/.\x08//g")
  for section in EXAMPLES "EXIT STATUS"; do
    grep -q "^$section" <<<"$db_page" || fail "quorkeep-db manual page: no $section"
  done
  warn=$(groff -man -Tutf8 -ww -z "$src/man/quorkeep-check.1" 2>&1)
  [ -z "$warn" ] || fail "check manual page: $warn"
  groff -man -Tutf8 "$src/man/quorkeep-check.1" 2>/dev/null | sed "s/.\x08//g" | grep -q "EXIT STATUS" ||
    fail "check manual page: no exit status"
else
  fail "groff is missing"
fi
# The completion of quorkeep-db: commands, then each command's options.
complete_db() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quorkeep_db
    echo "${COMPREPLY[*]}"' _ "$src/packaging/bash-completion/quorkeep-db" "$@"
}
[ "$(complete_db quorkeep-db -C /tmp de)" = "delete dedupe" ] || fail "completion: commands"
[ "$(complete_db quorkeep-db edit 3 --p)" = "--points" ] || fail "completion: edit options"
[ "$(complete_db quorkeep-db dedupe "")" = "--archive" ] || fail "completion: dedupe"
[ "$(complete_db quorkeep-db import F --f)" = "--format" ] || fail "completion: import options"
[ "$(complete_db quorkeep-db export --format j)" = "json" ] || fail "completion: formats"
if [ $fails -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ $fails -eq 0 ]
