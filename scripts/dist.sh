#!/bin/bash
# The packages in dist/: the Windows .zip (the programs, the README, the
# docs/ pages, the licence and the manual pages as text with CR LF line
# ends, the nightly-event example for Task Scheduler) and the Debian packages for x86-64 and arm64. Expects
# build-windows, build and build-arm64 built.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n "s/^QK_VERSION=//p" build/package.env)
out=dist
rm -rf "$out" && mkdir -p "$out"
stage=$(mktemp -d /tmp/quorkeep-dist.XXXXXX)
trap 'rm -rf "$stage"' EXIT

crlf() { sed 's/$/\r/' "$1" >"$2"; }
manual_text() { groff -man -Tascii -P-c -P-b -P-u "$1" 2>/dev/null; }

# Windows
w=$stage/quorkeep-$version-windows-x64
mkdir -p "$w/examples"
for exe in build-windows/quorkeep.exe build-windows/quorkeep-check.exe build-windows/quorkeep-db.exe; do
  if [ -f "$exe" ]; then x86_64-w64-mingw32-strip -o "$w/$(basename "$exe")" "$exe"; fi
done
crlf README.md "$w/README.txt"
crlf LICENSE "$w/LICENSE.txt"
mkdir -p "$w/docs"
for page in docs/*.md; do crlf "$page" "$w/docs/$(basename "$page" .md).txt"; done
for page in man/*.1; do
  name=$(basename "$page" .1)
  manual_text "$page" >"$stage/$name.txt"
  crlf "$stage/$name.txt" "$w/$name.txt"
done
cp packaging/windows/quorkeep-event.cmd "$w/examples/"
(cd "$stage" && zip -q -r -X "$OLDPWD/$out/quorkeep-$version-windows-x64.zip" "quorkeep-$version-windows-x64")

# Linux, x86-64 and arm64: the Debian packages of the two builds.
bash scripts/deb.sh build "$out" >/dev/null
bash scripts/deb.sh build-arm64 "$out" >/dev/null
# What each package must hold to run where it goes: the .exe needs no DLL
# beyond the system's own, and each .deb holds its machine's program.
for exe in "$w"/*.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' |
    grep -viE '^(kernel32|msvcrt|user32|advapi32|ws2_32|shell32)\.dll$' || true)
  [ -z "$dlls" ] || { echo "dist: $(basename "$exe") needs $dlls" >&2; exit 1; }
done
for pair in amd64:X86-64 arm64:AArch64; do
  deb=$out/quorkeep_${version}_${pair%%:*}.deb
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/quorkeep >"$stage/program"
  readelf -h "$stage/program" | grep -q "Machine:.*${pair#*:}" ||
    { echo "dist: $deb does not hold a ${pair#*:} program" >&2; exit 1; }
done
ls -l "$out"
