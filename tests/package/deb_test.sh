#!/bin/bash
# The Debian package of the build in QK_BUILD: its control fields, its file
# list against what the install rules install, stripped binaries, compressed
# manual pages that format, the changelog's version, the unpacked program
# run on the demo data, and lintian where it is installed. QK_KEEP=1 keeps
# the scratch folder.
set -u
src=$QK_SOURCE
build=$QK_BUILD
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
work=$(mktemp -d -t qkdeb.XXXXXX)
if [ "${QK_KEEP:-}" = 1 ]; then trap 'echo "kept $work"' EXIT; else trap 'rm -rf "$work"' EXIT; fi
fails=0
fail() { echo "$1"; fails=$((fails + 1)); }

deb=$(bash "$src/scripts/deb.sh" "$build" "$work") || { echo "deb.sh failed"; exit 1; }
. "$build/package.env"
arch=$(dpkg-architecture -t "$QK_TARGET_TYPE" -qDEB_HOST_ARCH 2>/dev/null)
[ "$(basename "$deb")" = "quorkeep_${QK_VERSION}_${arch}.deb" ] || fail "package name: $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorkeep ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$QK_VERSION" ] || fail "Version: $(field Version), not $QK_VERSION"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), not $arch"
for lib in libc6 libstdc++6; do
  [[ ", $(field Depends)" == *", $lib (>= "[0-9]* ]] || fail "Depends lacks $lib: [$(field Depends)]"
done
[[ "$(field Maintainer)" =~ ^.+\ \<.+@.+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ "$(field Installed-Size)" -gt 0 ] || fail "Installed-Size: $(field Installed-Size)"
# All of the output is read: a reader that stops at the first match would
# end dpkg-deb by a broken pipe before it removes its scratch folder.
dpkg-deb -I "$deb" | grep -w md5sums >/dev/null || fail "no md5sums"
[ -n "$(field Description | sed -n 2p)" ] || fail "no long description"

# The file list is what the install rules install, the manual pages
# compressed, with the copyright file and changelog added.
mkdir "$work/stage"
cp -p "$build/install_manifest.txt" "$work/manifest.saved" 2>/dev/null
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
if [ -e "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$build/install_manifest.txt"; else rm -f "$build/install_manifest.txt"; fi
expected=$( (cd "$work/stage" && find . -type f | sed 's|^\(\./usr/share/man/.*\)$|\1.gz|'
  echo ./usr/share/doc/quorkeep/copyright; echo ./usr/share/doc/quorkeep/changelog.gz) | LC_ALL=C sort)
listed=$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{print $6}' | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "file list differs:$(diff <(echo "$expected") <(echo "$listed") | sed 's/^/  /')"
dpkg-deb -c "$deb" | awk '$2 != "root/root" {print "  not root-owned: " $6; bad=1} END {exit bad}' ||
  fail "owners"
grep -q './usr/bin/quorkeep$' <<<"$listed" || fail "no usr/bin/quorkeep"

mkdir "$work/root"
dpkg -x "$deb" "$work/root"
for b in "$work"/root/usr/bin/*; do
  readelf -S "$b" | grep -qE '\.(symtab|debug_info|comment)' && fail "$(basename "$b") is not stripped"
done
for page in "$work"/root/usr/share/man/man*/*; do
  [[ "$page" == *.gz ]] || { fail "manual page not compressed: $page"; continue; }
  warn=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warn" ] || fail "$(basename "$page"): $warn"
done
zcat "$work/root/usr/share/doc/quorkeep/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$QK_VERSION" ] ||
  fail "changelog version: $(dpkg-parsechangelog -l "$work/changelog" -S Version)"
cmp -s "$work/root/usr/share/doc/quorkeep/README.md" "$src/README.md" || fail "README not in the package"

# The unpacked program on the demo data: a rotation from the menu.
mkdir "$work/game"
cp "$src"/demo/* "$work/game/"
printf '25' | (cd "$work/game" && "$work/root/usr/bin/quorkeep" QUORIX.CFG /EVENT=N >"$work/out")
[ "$(head -c 60 "$work/game/QUORIX.QUE")" = "$(head -c 60 "$src/demo/QUORIX.DAT")" ] &&
  [ "$(wc -l <"$work/game/QUORIX.QUE")" -eq 20 ] &&
  [ "$(wc -l <"$work/game/QUORIX.DAT")" -eq $(($(wc -l <"$src/demo/QUORIX.DAT") - 20)) ] ||
  fail "the unpacked program did not rotate the demo data"
grep -q "Enter Your Choice" "$work/out" || fail "the unpacked program showed no menu"

if command -v lintian >/dev/null; then
  # lintian leaves caches in TMPDIR: its own, inside the scratch folder.
  mkdir "$work/lintian"
  tags=$(TMPDIR=$work/lintian lintian "$deb" 2>&1 | grep -E '^[EW]: ')
  [ -z "$tags" ] || fail "lintian: $tags"
else
  echo "lintian is not installed: not run"
fi
if [ $fails -eq 0 ]; then echo "package: $(basename "$deb") passed"; fi
[ $fails -eq 0 ]
