#!/bin/bash
# The layering check passes on the tree and fails on a planted upward include.
set -eu
src="$QK_SOURCE/src"
check="$QK_SOURCE/scripts/check_layers.sh"
bash "$check" "$src" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src" "$work/src"
echo '#include "shell/menu.h"' >> "$work/src/files/names.cpp"
if out=$(bash "$check" "$work/src" 2>&1); then
  echo "an include of shell/ from files/ was not caught" >&2
  exit 1
fi
grep -q 'files/names.cpp includes "shell/menu.h"' <<<"$out"
# The commands' rooms do not include each other, either way, also a room
# made after the check was written.
for planted in 'shell/menu.cpp:check/check.h' 'check/check.cpp:shell/menu.h' \
  'db/db.cpp:shell/menu.h' 'shell/menu.cpp:db/db.h' 'db/db.cpp:check/check.h'; do
  rm -rf "$work/src"
  cp -r "$src" "$work/src"
  mkdir -p "$work/src/db"
  [ -e "$work/src/db/db.cpp" ] || echo '#include "rotation/rotation.h"' > "$work/src/db/db.cpp"
  bash "$check" "$work/src" >/dev/null || { echo "a db room that includes below it was refused" >&2; exit 1; }
  echo "#include \"${planted#*:}\"" >> "$work/src/${planted%%:*}"
  if out=$(bash "$check" "$work/src" 2>&1); then
    echo "an include of ${planted#*:} from ${planted%%:*} was not caught" >&2
    exit 1
  fi
  grep -q "${planted%%:*} includes \"${planted#*:}\"" <<<"$out"
done
echo "layers: check passes on the tree and catches an upward include and one between the top layers"
