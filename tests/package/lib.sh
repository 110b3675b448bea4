# What the package and install tests share. Sourced.

# hardening_missing BINARY: what Debian's hardening flags should have left in
# the binary and did not (empty when all is there): immediate binding, a
# read-only relocation segment, a position-independent program, the stack
# protector and fortified calls of the C library.
hardening_missing() {
  local dynamic syms missing=()
  dynamic=$(readelf -dW "$1")
  syms=$(readelf --dyn-syms -W "$1")
  grep -qE '\(FLAGS\) +BIND_NOW' <<<"$dynamic" || missing+=(BIND_NOW)
  grep -qE '\(FLAGS_1\) +Flags:.* PIE' <<<"$dynamic" || missing+=(PIE)
  readelf -lW "$1" | grep -q GNU_RELRO || missing+=(RELRO)
  grep -q ' __stack_chk_fail@' <<<"$syms" || missing+=("stack protector")
  grep -v ' __stack_chk_fail@' <<<"$syms" | grep -qE ' __[a-z0-9_]+_chk@' || missing+=("fortified calls")
  echo "${missing[*]}"
}

# installed_commands ROOT PREFIX VERSION: what the installed programs answer
# to --help and --version (status 0, the help's first line, the package's
# version beside the game's); prints what is wrong, a line each.
installed_commands() {
  local bin=$1$2/bin out
  out=$("$bin/quorkeep" --help) || echo "quorkeep --help: status $?"
  [ "$(head -1 <<<"$out")" = "Usage: quorkeep CONFIG /EVENT=N     the main menu" ] ||
    echo "quorkeep --help: [$(head -1 <<<"$out")]"
  grep -q 'quorkeep-check(1)' <<<"$out" || echo "quorkeep --help names no quorkeep-check(1)"
  out=$("$bin/quorkeep" --version) || echo "quorkeep --version: status $?"
  [ "$(head -2 <<<"$out")" = "quorkeep $3
Kelvano Quorix maintenance module v1.6 (12/25/92)" ] || echo "quorkeep --version: [$out]"
  out=$("$bin/quorkeep-check" --version) || echo "quorkeep-check --version: status $?"
  [ "$out" = "quorkeep-check $3" ] || echo "quorkeep-check --version: [$out]"
}

# installed_examples ROOT PREFIX SCRATCH: the examples installed under ROOT
# for the prefix PREFIX name its programs, with no folder left to fill in.
# The crontab line runs as cron runs it (env -i, sh -c, from /), with the
# programs under ROOT and the game's folder a copy of the demo data in
# SCRATCH whose players have finished the set: the absolute command line's
# event rotates. systemd-analyze verifies the units in a copy of ROOT, where
# the programs they name must be. Prints what is wrong, a line each.
installed_examples() {
  local root=$1 prefix=$2 work=$3
  local ex=$root$prefix/share/doc/quorkeep/examples line m h dom mon dow rest
  [ -x "$root$prefix/libexec/quorkeep/quorkeep-event" ] || echo "no $prefix/libexec/quorkeep/quorkeep-event"
  grep -l '@[a-z]*dir@' "$ex"/* "$root$prefix/libexec/quorkeep/quorkeep-event" 2>/dev/null |
    sed 's/^/placeholder left: /'
  line=$(grep -v '^#' "$ex/quorkeep.crontab" | grep -v '^$')
  read -r m h dom mon dow rest <<<"$line"
  if [[ ! $rest =~ ^cd\ ([^ ]+)\ \&\&\ ([^ ]+)\  ]]; then
    echo "crontab: [$rest]"
    return
  fi
  local folder=${BASH_REMATCH[1]} program=${BASH_REMATCH[2]}
  [ "$program" = "$prefix/bin/quorkeep" ] && [ -x "$root$program" ] ||
    echo "crontab: the program $program is not the installed $prefix/bin/quorkeep"
  local game=$work/game
  mkdir "$game"
  cp "$QK_SOURCE"/demo/* "$game/"
  sed -i '1,3s/, 0 ,00\/00/, 20 ,00\/00/' "$game/QUORIX.SCO"
  local cmd=${rest//$folder/$game}
  cmd=${cmd//$program/$root$program}
  (cd / && env -i PATH=/usr/bin:/bin HOME="$work" SHELL=/bin/sh sh -c "$cmd" >"$work/mail" 2>&1) ||
    echo "crontab: status $?"
  [ ! -s "$work/mail" ] || echo "crontab: mail: $(cat "$work/mail")"
  local log stamp='^quorkeep: [0-9-]{10} [0-9:]{8}: '
  log=$(cat "$game/quorkeep.log")
  grep -qxE "${stamp}start: $root$program $game/QUORIX.CFG /EVENT=Y" <<<"$(head -1 <<<"$log")" ||
    echo "crontab: first line [$(head -1 <<<"$log")]"
  grep -qxE "${stamp}end: rotation done: a new set of 20 questions, 45 left in QUORIX.DAT" \
    <<<"$(tail -1 <<<"$log")" || echo "crontab: last line [$(tail -1 <<<"$log")]"
  [ "$(head -c 60 "$game/QUORIX.QUE")" = "$(head -c 60 "$QK_SOURCE/demo/QUORIX.DAT")" ] ||
    echo "crontab: the event did not rotate the demo data"
  rm -rf "$game" "$work/mail"

  local exec_line wrapper run
  exec_line=$(sed -n 's/^ExecStart=//p' "$ex/quorkeep-event.service")
  read -r wrapper run _ <<<"$exec_line"
  [ "$wrapper" = "$prefix/libexec/quorkeep/quorkeep-event" ] && [ "$run" = "$prefix/bin/quorkeep" ] &&
    [ -x "$root$run" ] || echo "service: ExecStart=$exec_line"
  if ! command -v systemd-analyze >/dev/null || [ ! -d /usr/lib/systemd/system ]; then
    echo "systemd-analyze is not installed: the installed units are not verified" >&2
    return
  fi
  # The units, and the targets of this host that they lean on, in a copy of
  # the installed tree.
  local sd=$work/units-root out
  mkdir -p "$sd"
  cp -a "$root/." "$sd/"
  mkdir -p "$sd/etc/systemd/system" "$sd/usr/lib/systemd/system"
  cp "$ex/quorkeep-event.service" "$ex/quorkeep-event.timer" "$sd/etc/systemd/system/"
  cp -a /usr/lib/systemd/system/*.target "$sd/usr/lib/systemd/system/"
  out=$(systemd-analyze verify --man=no --root="$sd" quorkeep-event.service quorkeep-event.timer 2>&1) ||
    echo "systemd-analyze verify: $out"
  [ -z "$out" ] || echo "systemd-analyze verify says: $out"
  rm -rf "$sd"
}
