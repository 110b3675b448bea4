#!/bin/bash
# Builds the Debian package from a configured and built CMake tree:
#   bash scripts/deb.sh BUILD_DIR [OUT_DIR]
# The tree's install rules are staged under /usr (binaries stripped), the
# manual pages and the larger documents compressed, the copyright file and
# changelog added, and the
# package's Depends computed from the binaries with dpkg-shlibdeps. The
# version and the target come from BUILD_DIR/package.env, which CMake writes.
# Prints the path of the package built.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: deb.sh BUILD_DIR [OUT_DIR]}" && pwd)
out=${2:-$build}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture gzip; do
  command -v "$tool" >/dev/null || { echo "deb: $tool is missing (dpkg-dev)" >&2; exit 1; }
done
# shellcheck disable=SC1091
. "$build/package.env"
if [ "${QK_HARDENED:-OFF}" != ON ]; then
  echo "deb: $build is built without Debian's hardening flags (QK_HARDENING=ON, no sanitizers)" >&2
  exit 1
fi
name=quorkeep
version=$QK_VERSION
arch=$(dpkg-architecture -t "$QK_TARGET_TYPE" -qDEB_HOST_ARCH 2>/dev/null) || {
  echo "deb: no Debian architecture for the compiler's target [$QK_TARGET_TYPE]" >&2
  exit 1
}
# The maintainer: QK_MAINTAINER ("Name <address>"); else DEBFULLNAME and
# DEBEMAIL, as Debian's own tools take them; else whom git names as the
# committer in the source tree; else the quorkeep developers at this user
# and host.
maintainer=${QK_MAINTAINER:-}
if [ -z "$maintainer" ] && [ -n "${DEBEMAIL:-}" ]; then
  case $DEBEMAIL in
    *"<"*) maintainer=$DEBEMAIL ;;
    *) maintainer="${DEBFULLNAME:-$(id -un)} <$DEBEMAIL>" ;;
  esac
fi
if [ -z "$maintainer" ]; then
  maintainer=$(git -C "$src" var GIT_COMMITTER_IDENT 2>/dev/null |
    sed -n 's/^\(.*>\) [0-9]* [-+][0-9]*$/\1/p') || maintainer=
fi
maintainer=${maintainer:-The quorkeep developers <$(id -un)@$(hostname -f 2>/dev/null || hostname)>}
[[ $maintainer =~ ^[^\<\>]*[^\<\>\ ]\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] || {
  echo "deb: the maintainer [$maintainer] is not in the form \"Name <address>\" (set QK_MAINTAINER)" >&2
  exit 1
}
# The date of the changelog entry: SOURCE_DATE_EPOCH, else the last commit.
when=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)}

work=$(mktemp -d -t quorkeep-deb.XXXXXX)
manifest=$build/install_manifest.txt
[ -e "$manifest" ] && cp "$manifest" "$work/manifest"
# The staged install writes its own manifest; the one of the last real
# install is put back, for `make uninstall`.
restore() {
  if [ -e "$work/manifest" ]; then cp "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap restore EXIT
root=$work/root
umask 022
DESTDIR=$root cmake --install "$build" --prefix /usr --strip >/dev/null
doc=$root/usr/share/doc/$name

# The install stripped the symbols; the compiler's notes go too, as Debian's
# own packages do. The strip of the build's toolchain, for another target.
strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
mapfile -t binaries < <(find "$root/usr/bin" -type f)
"${strip:-strip}" --remove-section=.comment --remove-section=.note "${binaries[@]}"

# Manual pages compressed as Debian does (no name or time stamp in the gzip
# header), and the documentation over 4 KB (not the copyright file, nor the
# examples, which are to be copied as they are).
find "$root/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +
find "$doc" -path "$doc/examples" -prune -o -type f -size +4k ! -name '*.gz' -exec gzip -9n {} +

# The copyright file, in Debian's machine-readable form, holds the licence
# of LICENSE, which it replaces.
rm -f "$doc/LICENSE"
cp "$src/packaging/copyright" "$doc/copyright"
{
  echo "$name ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version; the README describes what the program does."
  echo
  echo " -- $maintainer  $(date -u -R -d "@$when")"
} | gzip -9n >"$doc/changelog.gz"

find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod go-w {} +

# Depends from the binaries' shared libraries. dpkg-shlibdeps wants to run
# in a source package; an empty debian/control is enough.
mkdir -p "$work/src/debian"
: >"$work/src/debian/control"
# In a cross build (arm64 here) the target's libraries are the cross
# toolchain's: they are looked up there, and named as the target's own
# packages.
cross=()
if [ "$arch" != "$(dpkg-architecture -qDEB_BUILD_ARCH)" ] && [ -d "/usr/$QK_TARGET_TYPE/lib" ]; then
  cross=(-l"/usr/$QK_TARGET_TYPE/lib")
fi
depends=$(cd "$work/src" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${cross[@]}" "${binaries[@]/#/-e}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p' | sed "s/:$arch//g; s/-$arch-cross//g")

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs -d '\n' md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<EOF
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Section: misc
Priority: optional
Description: maintenance program of the Kelvano Quorix quiz door
 quorkeep keeps the question database of the Kelvano Quorix quiz door of a
 bulletin-board system: it adds questions typed at the keyboard, imports
 question files, and replaces the question set the players answer with the
 next questions of the database, by hand from its menu or unattended from
 the board's nightly event (cron or a systemd timer).
 .
 It reads and writes the game's files byte for byte as the door expects
 them, and never leaves the question database half written.
EOF
# Every time stamp is the changelog's, so the same tree gives the same package.
find "$root" -exec touch -h -d "@$when" {} +
deb=$out/${name}_${version}_${arch}.deb
SOURCE_DATE_EPOCH=$when dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
