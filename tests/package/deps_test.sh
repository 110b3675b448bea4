#!/bin/bash
# Each make target asks scripts/deps.sh for its own tools only: on a machine
# that lacks everything (a PATH without the tools, no package installed), the
# deps.sh calls that `make -n TARGET` would make list what the target needs
# and nothing of the other targets' tools.
set -u
src=$QK_SOURCE
unset MAKEFLAGS MFLAGS MAKELEVEL
work=$(mktemp -d -t qkdeps.XXXXXX)
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "$1"; fails=$((fails + 1)); }

# The bare machine: only what deps.sh itself runs, and a dpkg-query that
# knows no package.
mkdir "$work/bin"
for tool in grep awk; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/dpkg-query"
missing() {  # missing TARGET: the packages its deps.sh calls list, one a line
  make -n -B -s -C "$src" "$1" 2>/dev/null | sed -n 's/^bash scripts\/deps\.sh\( .*\)\{0,1\}$/\1/p' |
    while read -r -a flags; do
      (cd "$src" && PATH=$work/bin /bin/bash scripts/deps.sh "${flags[@]}" --print)
    done | sed -n 's/^deps: missing //p' | tr ' ' '\n' | LC_ALL=C sort -u
}
mingw=g++-mingw-w64-x86-64-posix
aarch=g++-aarch64-linux-gnu
while read -r target has lacks; do
  got=$(missing "$target")
  [ -n "$got" ] || { fail "$target: no deps.sh call"; continue; }
  for p in ${has//,/ }; do grep -qx -- "$p" <<<"$got" || fail "$target: does not install $p"; done
  for p in ${lacks//,/ }; do grep -qx -- "$p" <<<"$got" && fail "$target: installs $p"; done
done <<TABLE
windows   cmake,$mingw        $aarch,qemu-user,wine,tmux,libgtest-dev
arm64     cmake,$aarch        $mingw,qemu-user,wine,tmux
test-windows $mingw,wine,tmux $aarch,qemu-user
test-arm64 $aarch,qemu-user,tmux $mingw,wine
build     cmake,g++,tmux      $mingw,$aarch,wine,qemu-user
dist      $mingw,$aarch,zip   wine,qemu-user
TABLE
if [ $fails -eq 0 ]; then echo "deps: passed"; fi
[ $fails -eq 0 ]
