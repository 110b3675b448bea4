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
# A build without the hardening flags (the sanitizer build) is never packaged.
grep -qx 'QK_HARDENED=ON' "$build/package.env" 2>/dev/null ||
  { echo "skipped: this build is not hardened (sanitizers), and only a hardened one is packaged"; exit 77; }
# shellcheck source=lib.sh
. "$src/tests/package/lib.sh"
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

# The file list is what the install rules install, the manual pages and the
# documents over 4 KB (4096 bytes) compressed, the examples as they are, with
# the copyright file in place of LICENSE and the changelog added.
mkdir "$work/stage"
cp -p "$build/install_manifest.txt" "$work/manifest.saved" 2>/dev/null
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
if [ -e "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$build/install_manifest.txt"; else rm -f "$build/install_manifest.txt"; fi
staged() {  # each staged file, with .gz where the package compresses it
  local f
  while IFS= read -r f; do
    case $f in
      ./usr/share/doc/quorkeep/LICENSE) ;;
      ./usr/share/man/*) echo "$f.gz" ;;
      ./usr/share/doc/quorkeep/examples/*) echo "$f" ;;
      ./usr/share/doc/*) if [ "$(stat -c %s "$work/stage/$f")" -gt 4096 ]; then echo "$f.gz"; else echo "$f"; fi ;;
      *) echo "$f" ;;
    esac
  done < <(cd "$work/stage" && find . -type f)
}
expected=$( (staged; echo ./usr/share/doc/quorkeep/copyright; echo ./usr/share/doc/quorkeep/changelog.gz) |
  LC_ALL=C sort)
listed=$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{print $6}' | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "file list differs:$(diff <(echo "$expected") <(echo "$listed") | sed 's/^/  /')"
dpkg-deb -c "$deb" | awk '$2 != "root/root" {print "  not root-owned: " $6; bad=1} END {exit bad}' ||
  fail "owners"
grep -q './usr/bin/quorkeep$' <<<"$listed" || fail "no usr/bin/quorkeep"

mkdir "$work/root"
dpkg -x "$deb" "$work/root"
for b in "$work"/root/usr/bin/*; do
  readelf -S "$b" | grep -qE '\.(symtab|debug_info|comment)' && fail "$(basename "$b") is not stripped"
  missing=$(hardening_missing "$b")
  [ -z "$missing" ] || fail "$(basename "$b") is not hardened: no $missing"
done
# A build without the hardening flags is not packaged.
mkdir "$work/soft"
printf 'QK_VERSION=%s\nQK_TARGET_TYPE=%s\nQK_HARDENED=OFF\n' "$QK_VERSION" "$QK_TARGET_TYPE" >"$work/soft/package.env"
bash "$src/scripts/deb.sh" "$work/soft" "$work/soft" >/dev/null 2>&1 && fail "a build without hardening was packaged"
for page in "$work"/root/usr/share/man/man*/*; do
  [[ "$page" == *.gz ]] || { fail "manual page not compressed: $page"; continue; }
  warn=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warn" ] || fail "$(basename "$page"): $warn"
done
zcat "$work/root/usr/share/doc/quorkeep/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$QK_VERSION" ] ||
  fail "changelog version: $(dpkg-parsechangelog -l "$work/changelog" -S Version)"
# The README and docs/, each as written, compressed or not.
doc=$work/root/usr/share/doc/quorkeep
for page in "$src/README.md" "$src"/docs/*.md; do
  name=${page#"$src"/}
  if [ -e "$doc/$name.gz" ]; then zcat "$doc/$name.gz"; else cat "$doc/$name"; fi 2>/dev/null |
    cmp -s - "$page" || fail "$name not in the package"
done
[ -e "$doc/README.md.gz" ] || fail "the README is not compressed"

# The copyright file in Debian's machine-readable form: every file under
# the licence of LICENSE, word for word.
copyright=$work/root/usr/share/doc/quorkeep/copyright
[ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright: not machine-readable: $(head -1 "$copyright")"
stanza=$(awk -v RS= '/^Files: \*\n/' "$copyright")
grep -qx 'Copyright: 2026 The quorkeep developers' <<<"$stanza" || fail "copyright: holder: [$stanza]"
grep -qx 'License: Expat' <<<"$stanza" || fail "copyright: licence of the files: [$stanza]"
licence=$(awk -v RS= '/^License: Expat\n/' "$copyright" | sed '1d; s/^ //; s/^\.$//')
[ "$licence" = "$(sed -n '/^Permission/,$p' "$src/LICENSE")" ] || fail "copyright: not the licence of LICENSE"
grep -qx 'MIT License' "$src/LICENSE" && grep -qx 'Copyright (c) 2026 The quorkeep developers' "$src/LICENSE" ||
  fail "LICENSE: not the MIT licence of the quorkeep developers"

# The maintainer: QK_MAINTAINER, else DEBFULLNAME and DEBEMAIL, else git's
# committer of the source tree, else the developers at this user and host;
# the changelog's trailer names the same.
maintainer_of() {  # maintainer_of VAR=VALUE...: the Maintainer of a package built so
  rm -rf "$work/m" && mkdir "$work/m"
  env -u QK_MAINTAINER -u DEBEMAIL -u DEBFULLNAME "$@" \
    bash "$src/scripts/deb.sh" "$build" "$work/m" >/dev/null || { echo "deb.sh failed"; return; }
  local d=("$work"/m/*.deb) trailer
  trailer=$(dpkg-deb --fsys-tarfile "$d" | tar -xO ./usr/share/doc/quorkeep/changelog.gz | zcat |
    sed -n 's/^ -- \(.*>\)  .*/\1/p')
  [ "$trailer" = "$(dpkg-deb -f "$d" Maintainer)" ] || echo "changelog [$trailer]"
  dpkg-deb -f "$d" Maintainer
}
git_who=("GIT_COMMITTER_NAME=Gita Committer" GIT_COMMITTER_EMAIL=gita@example.net)
while IFS='|' read -r env want; do
  IFS=';' read -ra vars <<<"$env"
  got=$(maintainer_of "${vars[@]}" "${git_who[@]}")
  [ "$got" = "$want" ] || fail "maintainer with [$env]: [$got], not [$want]"
done <<'TABLE'
QK_MAINTAINER=Jane Sysop <jane@example.org>;DEBEMAIL=deb@example.org|Jane Sysop <jane@example.org>
DEBEMAIL=deb@example.org;DEBFULLNAME=Debbie Builder|Debbie Builder <deb@example.org>
DEBEMAIL=Debbie Builder <deb@example.org>|Debbie Builder <deb@example.org>
|Gita Committer <gita@example.net>
TABLE
# A git that knows no one stands in for a tree without git.
mkdir "$work/nogit"
printf '#!/bin/sh\nexit 128\n' >"$work/nogit/git"
chmod +x "$work/nogit/git"
got=$(maintainer_of PATH="$work/nogit:$PATH")
[ "$got" = "The quorkeep developers <$(id -un)@$(hostname -f 2>/dev/null || hostname)>" ] ||
  fail "maintainer without git: [$got]"
QK_MAINTAINER="no address" bash "$src/scripts/deb.sh" "$build" "$work/m" >/dev/null 2>&1 &&
  fail "a maintainer without an address was taken"

# No built package or archive is kept in the source tree: make dist makes them.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  built=$(git -C "$src" ls-files dist '*.deb' '*.zip')
  [ -z "$built" ] || fail "built files in git: $built"
fi

# The unpacked program on the demo data: a rotation from the menu.
mkdir "$work/game"
cp "$src"/demo/* "$work/game/"
printf '25' | (cd "$work/game" && "$work/root/usr/bin/quorkeep" QUORIX.CFG /EVENT=N >"$work/out")
[ "$(head -c 60 "$work/game/QUORIX.QUE")" = "$(head -c 60 "$src/demo/QUORIX.DAT")" ] &&
  [ "$(wc -l <"$work/game/QUORIX.QUE")" -eq 20 ] &&
  [ "$(wc -l <"$work/game/QUORIX.DAT")" -eq $(($(wc -l <"$src/demo/QUORIX.DAT") - 20)) ] ||
  fail "the unpacked program did not rotate the demo data"
grep -q "Enter Your Choice" "$work/out" || fail "the unpacked program showed no menu"

# The unpacked programs' --help and --version; the installed examples name
# /usr: the crontab line run, the units verified.
problems=$(installed_commands "$work/root" /usr "$QK_VERSION"; installed_examples "$work/root" /usr "$work")
[ -z "$problems" ] || fail "$problems"

if command -v lintian >/dev/null; then
  # Every tag counts, the pedantic and informational ones included (the
  # hardening tags are informational). lintian leaves caches in TMPDIR: its
  # own, inside the scratch folder.
  mkdir "$work/lintian"
  tags=$(TMPDIR=$work/lintian lintian --pedantic -I "$deb" 2>&1 | grep -E '^[EWIPX]: ')
  [ -z "$tags" ] || fail "lintian: $tags"
else
  echo "lintian is not installed: not run"
fi
if [ $fails -eq 0 ]; then echo "package: $(basename "$deb") passed"; fi
[ $fails -eq 0 ]
