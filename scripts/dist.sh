#!/bin/bash
# The packages in dist/: the Windows .zip (the .exe, the README and the
# manual page as text with CR LF line ends, the nightly-event example for
# Task Scheduler) and the Linux packages for x86-64 and arm64 (the .deb from
# `make deb` when the tree has it, else a .tar.gz of the program, its manual
# page and the examples). Expects build-windows, build and build-arm64 built.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/.*kVersionText = "v\([0-9.]*\)".*/\1/p' src/program/program.h)
out=dist
rm -rf "$out" && mkdir -p "$out"
stage=$(mktemp -d /tmp/quorkeep-dist.XXXXXX)
trap 'rm -rf "$stage"' EXIT

crlf() { sed 's/$/\r/' "$1" >"$2"; }
manual_text() { groff -man -Tascii -P-c -P-b -P-u man/quorkeep.1 2>/dev/null; }

# Windows
w=$stage/quorkeep-$version-windows-x64
mkdir -p "$w/examples"
for exe in build-windows/quorkeep.exe build-windows/quorkeep-check.exe; do
  [ -f "$exe" ] && x86_64-w64-mingw32-strip -o "$w/$(basename "$exe")" "$exe"
done
crlf README.md "$w/README.txt"
manual_text >"$stage/manual.txt"
crlf "$stage/manual.txt" "$w/quorkeep.txt"
cp examples/windows/quorkeep-event.cmd "$w/examples/"
(cd "$stage" && zip -q -r -X "$OLDPWD/$out/quorkeep-$version-windows-x64.zip" "quorkeep-$version-windows-x64")

# Linux, x86-64 and arm64
if grep -q '^deb:' Makefile; then
  make deb
  make deb DEB_ARCH=arm64
  cp build*/*.deb "$out/" 2>/dev/null || true
else
  echo "dist: no make deb in this tree; the Linux programs go in .tar.gz instead"
  for arch in x86_64:build arm64:build-arm64; do
    name=quorkeep-$version-linux-${arch%%:*}
    l=$stage/$name
    mkdir -p "$l/examples"
    strip=strip
    [ "${arch%%:*}" = arm64 ] && strip=aarch64-linux-gnu-strip
    $strip -o "$l/quorkeep" "${arch#*:}/quorkeep"
    cp man/quorkeep.1 README.md "$l/"
    cp examples/quorkeep.crontab examples/quorkeep-event.service examples/quorkeep-event.timer "$l/examples/"
    tar -C "$stage" --owner=0 --group=0 -czf "$out/$name.tar.gz" "$name"
  done
fi
ls -l "$out"
