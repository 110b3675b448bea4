#!/bin/bash
# `make install`: installs the build in BUILD_DIR under PREFIX, binaries
# stripped, DESTDIR staging the tree elsewhere:
#   bash scripts/install.sh BUILD_DIR PREFIX [DESTDIR]
# Beside the install's manifest (BUILD_DIR/install_manifest.txt) it keeps
# the DESTDIR (MANIFEST.destdir) and the folders that this install made,
# those that were not there before it (MANIFEST.dirs, the deepest first),
# for `make uninstall`.
set -euo pipefail
build=${1:?usage: install.sh BUILD_DIR PREFIX [DESTDIR]}
prefix=${2:?usage: install.sh BUILD_DIR PREFIX [DESTDIR]}
given=${3:-}
destdir=${given%/}
manifest=$build/install_manifest.txt

# The files the install puts in, from an install into a scratch folder.
stage=$(mktemp -d -t quorkeep-install.XXXXXX)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
# Every folder above them that is not there yet; and those that an earlier
# install to the same place made and that are still there.
made=$(while IFS= read -r f || [ -n "$f" ]; do
  d=$(dirname -- "$f")
  while [ "$d" != / ] && [ "$d" != . ]; do
    echo "$d"
    d=$(dirname -- "$d")
  done
done <"$manifest" | sort -u | while IFS= read -r d; do
  [ -e "$destdir$d" ] || echo "$d"
done)
if [ -e "$manifest.dirs" ] && [ "$(cat "$manifest.destdir" 2>/dev/null)" = "$given" ]; then
  made+=$'\n'$(while IFS= read -r d; do [ ! -d "$destdir$d" ] || echo "$d"; done <"$manifest.dirs")
fi

DESTDIR=$given cmake --install "$build" --prefix "$prefix" --strip
printf '%s' "$given" >"$manifest.destdir"
# A folder sorts before the folders inside it: in reverse, the deepest first.
grep -v '^$' <<<"$made" | LC_ALL=C sort -u -r >"$manifest.dirs" || true
