#!/bin/bash
# Checks that every include in src/ goes down the layers, never up or in a
# circle. The layers, from the top: main.cpp; shell, check and db, side by
# side (one room a command); rotation, store, program, console, files, base.
# A file may include its own folder and the folders below it; the commands'
# rooms never include each other. A room that does not exist yet is no
# fault.
# Usage: check_layers.sh [source folder], default src.
set -u
src="${1:-$(dirname "$0")/../src}"
layers=(shell rotation store program console files base)
# Top layers beside shell: the same rank, and no include between them.
peers=(check db)
rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  for i in "${peers[@]}"; do
    [ "$i" = "$1" ] && { echo 0; return; }
  done
  echo -1
}
bad=0
while IFS= read -r file; do
  rel="${file#"$src"/}"
  folder="${rel%%/*}"
  if [ "$folder" = "$rel" ]; then
    own=-1  # main.cpp and other files at the top may include any layer
  else
    own=$(rank "$folder")
    if [ "$own" -lt 0 ]; then
      echo "layers: $rel: folder '$folder' is not a layer" >&2
      bad=1
      continue
    fi
  fi
  while IFS= read -r inc; do
    target="${inc%%/*}"
    [ "$target" = "$inc" ] && continue  # a header beside it
    t=$(rank "$target")
    if [ "$t" -lt 0 ]; then
      echo "layers: $rel includes \"$inc\": '$target' is not a layer" >&2
      bad=1
    elif [ "$t" -lt "$own" ]; then
      echo "layers: $rel includes \"$inc\": $folder may not include $target, which is above it" >&2
      bad=1
    elif [ "$t" -eq "$own" ] && [ "$target" != "$folder" ] && [ "$own" -ge 0 ]; then
      echo "layers: $rel includes \"$inc\": $folder may not include $target, which stands beside it" >&2
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
[ "$bad" -eq 0 ] && echo "layers: every include goes down"
exit "$bad"
