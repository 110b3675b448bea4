#!/bin/bash
# Removes what the last `make install` installed, as its manifest lists it:
#   bash scripts/uninstall.sh BUILD_DIR/install_manifest.txt [DESTDIR]
# The manifest holds the paths under the prefix; the DESTDIR of that install
# is kept beside it (MANIFEST.destdir) and applies when none is given. Only
# the listed files go, then the folders that the install made (MANIFEST.dirs)
# and the package's own folders, each once it is empty; folders that were
# there before (bin, man1) stay.
set -euo pipefail
manifest=${1:?usage: uninstall.sh INSTALL_MANIFEST [DESTDIR]}
if [ ! -e "$manifest" ]; then
  echo "uninstall: no $manifest: nothing was installed from this build" >&2
  exit 1
fi
recorded=$(cat "$manifest.destdir" 2>/dev/null || true)
destdir=${2:-$recorded}
if [ "$destdir" != "$recorded" ]; then
  echo "uninstall: the last install went to DESTDIR=[$recorded], not [$destdir]" >&2
  exit 1
fi
destdir=${destdir%/}
removed=0
while IFS= read -r f || [ -n "$f" ]; do
  [ -n "$f" ] || continue
  case $f in
    /*) ;;
    *) echo "uninstall: skipped [$f], not an absolute path" >&2; continue ;;
  esac
  f=$destdir$f
  if [ -f "$f" ] || [ -L "$f" ]; then
    rm -f -- "$f"
    removed=$((removed + 1))
    # The package's own folders, once empty, also where they were there
    # before the install (left by an older one).
    case $f in
      */share/doc/quorkeep/* | */libexec/quorkeep/*)
        d=$(dirname -- "$f")
        while [[ $d == */share/doc/quorkeep* || $d == */libexec/quorkeep* ]] &&
          rmdir -- "$d" 2>/dev/null; do d=$(dirname -- "$d"); done
        ;;
    esac
  fi
done <"$manifest"
# The folders the install made, the deepest first, each once it is empty.
if [ -e "$manifest.dirs" ]; then
  while IFS= read -r d; do
    case $d in
      /?*) rmdir -- "$destdir$d" 2>/dev/null || true ;;
    esac
  done <"$manifest.dirs"
fi
rm -f -- "$manifest" "$manifest.destdir" "$manifest.dirs"
echo "uninstall: $removed files removed"
