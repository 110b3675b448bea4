#!/bin/bash
# Removes what the last `make install` installed, as its manifest lists it:
#   bash scripts/uninstall.sh BUILD_DIR/install_manifest.txt [DESTDIR]
# The manifest holds the paths under the prefix; the DESTDIR of that install
# is kept beside it (MANIFEST.destdir) and applies when none is given. Only
# the listed files go, and the package's own documentation folder once it is
# empty; folders that other programs share (bin, man1) stay.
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
    case $f in
      */share/doc/quorkeep/*)
        d=$(dirname -- "$f")
        while [[ $d == */share/doc/quorkeep* ]] && rmdir -- "$d" 2>/dev/null; do d=$(dirname -- "$d"); done
        ;;
    esac
  fi
done <"$manifest"
rm -f -- "$manifest" "$manifest.destdir"
echo "uninstall: $removed files removed"
