#!/bin/bash
# The same key scripts over the demo data (an add, an import, a rotation),
# run by a cross-built program under its emulator and by the native one:
# every file they leave, and the text they print, must be byte for byte the
# same. QK_BIN, QK_RUN (the emulator, may be empty), QK_SOURCE; the native
# program is QK_NATIVE_BIN, or build/quorkeep of the source tree.
set -u
src=$QK_SOURCE
native=${QK_NATIVE_BIN:-$src/build/quorkeep}
if [ ! -x "$native" ]; then
  echo "cross_check: no native program at $native (make build first)"
  exit 1
fi
read -r -a run <<<"${QK_RUN:-}"
work=$(mktemp -d /tmp/qk_cross.XXXXXX)
trap 'rm -rf "$work"' EXIT
fails=0
passes=0

# name, then the keys (printf form). Enter is CR, as a terminal sends it.
scripts=(
  "add" '1What is the capitol of France and its famous tower?\rycapitol\rcapital\rnnparis\rn10\rny0\r5'
  "import" '3import.txt\r\r5'
  "rotation" '25'
  "all_three" '1Which metal is liquid at room temperature?\rnmercury\rn15\rny0\r3IMPORT.TXT\r\r25'
  "event" ''
)

one() {  # folder, program..., then the keys on standard input
  local dir=$1 keys=$2
  shift 2
  (cd "$dir" && printf "$keys" | "$@" QUORIX.CFG "${args[@]}" >screen.out 2>/dev/null) || return 1
  # The run's own log lines carry the time and the program's path: those go.
  sed -E 's/^quorkeep: [0-9-]+ [0-9:]+: /quorkeep: (time): /; s/^(quorkeep: \(time\): start: )[^ ]+/\1(program)/' \
    "$dir/screen.out" >"$dir/screen.txt" && rm "$dir/screen.out"
}

for ((i = 0; i < ${#scripts[@]}; i += 2)); do
  name=${scripts[i]}
  keys=${scripts[i + 1]}
  args=(/EVENT=N)
  [ "$name" = event ] && args=(/EVENT=Y)
  mkdir -p "$work/$name/native" "$work/$name/cross"
  cp -r "$src/demo/." "$work/$name/native/"
  cp -r "$src/demo/." "$work/$name/cross/"
  one "$work/$name/native" "$keys" "$native" || { echo "$name: the native run failed"; fails=$((fails + 1)); continue; }
  one "$work/$name/cross" "$keys" "${run[@]}" "$QK_BIN" || { echo "$name: the cross run failed"; fails=$((fails + 1)); continue; }
  # Every file of both folders, by name, byte for byte.
  same=1
  names=$( (cd "$work/$name/native" && ls; cd "$work/$name/cross" && ls) | sort -u)
  for f in $names; do
    if ! cmp -s "$work/$name/native/$f" "$work/$name/cross/$f"; then
      echo "$name: $f differs"
      cmp "$work/$name/native/$f" "$work/$name/cross/$f" 2>&1 | head -2
      same=0
    fi
  done
  # The script must have changed the data, or it tested nothing.
  if cmp -s "$src/demo/QUORIX.DAT" "$work/$name/native/QUORIX.DAT" && [ "$name" != event ]; then
    echo "$name: the database was not changed"
    same=0
  fi
  if [ $same -eq 1 ]; then passes=$((passes + 1)); else fails=$((fails + 1)); fi
done
echo "$passes passed, $fails failed"
[ $fails -eq 0 ]
