#!/bin/bash
# The README's first-night steps, run as written in a fresh game folder that
# holds only the door's configuration and a UTF-8 question file: the cd goes
# to the scratch folder, and the menu gets the keys its comment names. Then
# the same steps without the empty QUORIX.QUE, which must fail as the README
# says. And the README's form: the title and the set-up commands first,
# every docs/ page linked. QK_KEEP=1 keeps the scratch folder.
set -u
src=$QK_SOURCE
work=$(mktemp -d -t qknight.XXXXXX)
if [ "${QK_KEEP:-}" = 1 ]; then trap 'echo "kept $work"' EXIT; else trap 'rm -rf "$work"' EXIT; fi
fails=0
fail() { echo "$1"; fails=$((fails + 1)); }
check() { [ "$2" == "$3" ] || fail "$1: got [$2] expected [$3]"; }

steps=$(awk '/^## The first night/ {s = 1} s && /^```/ {if (b) exit; b = 1; next} b' "$src/README.md")
[ "$(grep -c . <<<"$steps")" -ge 4 ] || { echo "no first-night steps in the README"; exit 1; }
grep -q '^cd ' <<<"$steps" || fail "the steps do not start in the game's folder"
mkdir "$work/bin"
ln -s "$QK_BIN" "$work/bin/quorkeep"

# A fresh folder: the door's configuration (set size 20, 10 slots, 3
# finishers) and 22 questions typed in a UTF-8 editor.
fresh() {
  rm -rf "$work/game"
  mkdir "$work/game"
  cp "$src/demo/QUORIX.CFG" "$work/game/"
  for i in $(seq 1 22); do
    printf 'Which town hosted the réunion number %d of the club?\\paris\\10\n' "$i"
  done >"$work/game/questions.txt"
}
run_steps() {  # run_steps STEPS: in the game folder, the menu's keys on stdin
  sed "s|^cd .*|cd '$work/game'|" <<<"$1" >"$work/steps.sh"
  printf '3IMPORT.TXT\r25' | PATH="$work/bin:$PATH" bash -e "$work/steps.sh" >"$work/out" 2>&1
}

fresh
run_steps "$steps" || fail "the steps failed: $(tail -3 "$work/out")"
g=$work/game
check "set" "$(wc -l <"$g/QUORIX.QUE")" 20
check "database rest" "$(wc -l <"$g/QUORIX.DAT")" 2
check "slots" "$(wc -l <"$g/QUORIX.SCO")" 10
check "retired" "$(wc -c <"$g/QUORQUE.OLD")" 0
# é reaches the files as code page 437 (0x82), not as UTF-8 (0xC3 0xA9).
check "code page 437" "$(LC_ALL=C grep -c $'r\x82union' "$g/QUORIX.QUE")" 20
check "no UTF-8" "$(cat "$g/QUORIX.QUE" "$g/QUORIX.DAT" | LC_ALL=C grep -c $'\xc3')" 0
grep -q "Not Enough Players Have Completed Questions!!" "$g/quorkeep.log" ||
  fail "the first event logged: $(cat "$g/quorkeep.log" 2>/dev/null)"
grep -q "ERROR" "$work/out" "$g/quorkeep.log" && fail "an error report: $(grep -h ERROR "$work/out" "$g/quorkeep.log")"

# Without the empty QUORIX.QUE the first rotation stops as the README says.
fresh
run_steps "$(grep -v '^: > QUORIX.QUE' <<<"$steps")"
grep -q "ERROR # 53   LINE # 600" "$work/out" || fail "no report of the missing QUORIX.QUE"
grep -q "ERROR # 53   LINE # 600" "$src/README.md" || fail "the README does not show that report"

# A README a newcomer reads in a few minutes: the title first, the two
# set-up commands within its first 40 lines, and every docs/ page linked from
# it (and only pages that are there).
readme=$src/README.md
[ "$(head -1 "$readme")" = "# quorkeep" ] || fail "the README does not start with its title"
for c in "make demo" "make test"; do
  head -40 "$readme" | grep -q "^    $c " || fail "no $c within the README's first 40 lines"
done
words=$(wc -w <"$readme")
[ "$words" -le 1500 ] || fail "the README has $words words, more than five minutes' reading"
for page in "$src"/docs/*.md; do
  grep -q "](docs/$(basename "$page"))" "$readme" || fail "the README does not link docs/$(basename "$page")"
done
for link in $(grep -o '](docs/[^)#]*' "$readme" | cut -c3- | sort -u); do
  [ -f "$src/$link" ] || fail "the README links a missing $link"
done

if [ $fails -eq 0 ]; then echo "first night: passed"; fi
[ $fails -eq 0 ]
