#!/bin/bash
# The nightly-event examples and the manual page: the crontab line has five
# time fields and the event command line, the systemd units verify, and the
# manual page formats without a warning.
set -u
src=$QK_SOURCE
fails=0
fail() { echo "$1"; fails=$((fails + 1)); }

line=$(grep -v '^#' "$src/examples/quorkeep.crontab" | grep -v '^$')
[ "$(echo "$line" | wc -l)" -eq 1 ] || fail "crontab: one entry expected"
read -r m h dom mon dow rest <<<"$line"
for f in "$m" "$h" "$dom" "$mon" "$dow"; do
  [[ "$f" =~ ^(\*|[0-9]+([,-][0-9]+)*)(/[0-9]+)?$ ]] || fail "crontab: bad time field [$f]"
done
[[ "$rest" == *"quorkeep QUORIX.CFG /EVENT=Y"* ]] || fail "crontab: no event command line"
[ "$m" -le 59 ] && [ "$h" -le 23 ] || fail "crontab: time out of range"

units=$(mktemp -d)
cp "$src/examples/quorkeep-event.service" "$src/examples/quorkeep-event.timer" "$units/"
if command -v systemd-analyze >/dev/null 2>&1; then
  # The program path in the unit must exist for verify; point it at a stand-in.
  sed -i "s|/usr/local/bin/quorkeep|/bin/true|; s|^User=.*||" "$units/quorkeep-event.service"
  out=$(cd "$units" && systemd-analyze verify --man=no ./quorkeep-event.timer ./quorkeep-event.service 2>&1)
  # Only complaints about these units count (the host's own units may warn).
  echo "$out" | grep -E 'quorkeep-event\.(service|timer)' | grep -v 'WorkingDirectory' && fail "systemd-analyze verify"
  systemd-analyze calendar "$(grep OnCalendar "$units/quorkeep-event.timer" | cut -d= -f2)" >/dev/null ||
    fail "timer: bad OnCalendar"
else
  for k in Type WorkingDirectory ExecStart StandardOutput; do
    grep -q "^$k=" "$units/quorkeep-event.service" || fail "service: no $k"
  done
  grep -q '^OnCalendar=' "$units/quorkeep-event.timer" || fail "timer: no OnCalendar"
fi
rm -rf "$units"

# The Windows example: a batch file with CR LF line ends, the Task Scheduler
# line that schedules it daily, and the event command line.
cmd=$src/examples/windows/quorkeep-event.cmd
[ "$(grep -c $'\r$' "$cmd")" -eq "$(wc -l <"$cmd")" ] || fail "event.cmd: not CR LF throughout"
grep -Eq '^rem +schtasks /Create /SC DAILY /ST [0-2][0-9]:[0-5][0-9] /TN "[^"]+" /TR "[^"]+\.cmd"' "$cmd" ||
  fail "event.cmd: no Task Scheduler line"
grep -q '^quorkeep.exe QUORIX.CFG /EVENT=Y >> quorkeep.log 2>&1 < NUL' "$cmd" || fail "event.cmd: no event command line"

if command -v groff >/dev/null 2>&1; then
  warn=$(groff -man -Tutf8 -ww -z "$src/man/quorkeep.1" 2>&1)
  [ -z "$warn" ] || fail "manual page: $warn"
  groff -man -Tutf8 "$src/man/quorkeep.1" 2>/dev/null | sed "s/.\x08//g" | grep -q "EVENT=Y" || fail "manual page: no event mode"
else
  fail "groff is missing"
fi
if [ $fails -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
[ $fails -eq 0 ]
