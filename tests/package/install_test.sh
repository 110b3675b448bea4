#!/bin/bash
# `make install` into a DESTDIR strips and hardens the binaries and installs
# every manual page, the README and the examples with the prefix's folders;
# `make uninstall` then leaves no file behind, nor a folder the install made. QK_BUILD is the build used; QK_KEEP=1 keeps the scratch folder.
set -u
src=$QK_SOURCE
build=$QK_BUILD
unset MAKEFLAGS MFLAGS MAKELEVEL
# shellcheck source=lib.sh
. "$src/tests/package/lib.sh"
work=$(mktemp -d -t qkinstall.XXXXXX)
if [ "${QK_KEEP:-}" = 1 ]; then trap 'echo "kept $work"' EXIT; else trap 'rm -rf "$work"' EXIT; fi
fails=0
fail() { echo "$1"; fails=$((fails + 1)); }
# The build's own manifest of a real install, if any, is put back at the end.
saved=
if [ -e "$build/install_manifest.txt" ]; then
  saved=$work/manifest
  cp -p "$build/install_manifest.txt" "$saved"
  cp -p "$build/install_manifest.txt.destdir" "$saved.destdir" 2>/dev/null
  cp -p "$build/install_manifest.txt.dirs" "$saved.dirs" 2>/dev/null
fi

root=$work/root
# A folder of the sysop's own that the install fills; installed twice, as an
# update does.
mkdir -p "$root/usr/local/share/doc"
for i in 1 2; do
  make -s -C "$src" install-built BUILD_DIR="$build" DESTDIR="$root" PREFIX=/usr/local >/dev/null ||
    fail "make install $i failed"
done
p=$root/usr/local
[ -x "$p/bin/quorkeep" ] || fail "no bin/quorkeep"
for b in "$p"/bin/*; do
  readelf -S "$b" | grep -qE '\.(symtab|debug_info)' && fail "$(basename "$b") is not stripped"
  # The sanitizer build goes without the hardening flags.
  grep -qx 'QK_HARDENED=ON' "$build/package.env" || continue
  missing=$(hardening_missing "$b")
  [ -z "$missing" ] || fail "$(basename "$b") is not hardened: no $missing"
done
for page in "$src"/man/*.[1-8]; do
  s=${page##*.}
  cmp -s "$page" "$p/share/man/man$s/$(basename "$page")" || fail "$(basename "$page") not installed"
done
for page in README.md LICENSE $(cd "$src" && echo docs/*.md); do
  cmp -s "$src/$page" "$p/share/doc/quorkeep/$page" || fail "$page not installed"
done
# The examples, with the folders of this prefix put in.
for e in "$src"/examples/*; do
  sed "s|@bindir@|/usr/local/bin|g; s|@pkglibexecdir@|/usr/local/libexec/quorkeep|g" "$e" |
    cmp -s - "$p/share/doc/quorkeep/examples/$(basename "$e")" || fail "$(basename "$e") not installed"
done
problems=$(installed_commands "$root" /usr/local "$(sed -n 's/^QK_VERSION=//p' "$build/package.env")"
  installed_examples "$root" /usr/local "$work")
[ -z "$problems" ] || fail "$problems"
# Something of the sysop's own beside the program stays.
echo mine >"$p/bin/other-program"

make -s -C "$src" uninstall BUILD_DIR="$build" DESTDIR="$root" >/dev/null || fail "make uninstall failed"
# What stays: the sysop's file and folders, and the folders that hold them.
left=$(cd "$root" && find . -mindepth 1 | LC_ALL=C sort)
kept="./usr
./usr/local
./usr/local/bin
./usr/local/bin/other-program
./usr/local/share
./usr/local/share/doc"
[ "$left" = "$kept" ] || fail "after uninstall:$(diff <(echo "$kept") <(echo "$left") | sed 's/^/  /')"
# A second uninstall finds nothing to do and says so.
make -s -C "$src" uninstall BUILD_DIR="$build" DESTDIR="$root" >/dev/null 2>&1 && fail "a second uninstall succeeded"

if [ -n "$saved" ]; then
  cp -p "$saved" "$build/install_manifest.txt"
  [ -e "$saved.destdir" ] && cp -p "$saved.destdir" "$build/install_manifest.txt.destdir"
  [ -e "$saved.dirs" ] && cp -p "$saved.dirs" "$build/install_manifest.txt.dirs"
fi
if [ $fails -eq 0 ]; then echo "install and uninstall: passed"; fi
[ $fails -eq 0 ]
