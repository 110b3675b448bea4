#!/bin/bash
# Installs what a build or its tests need and this machine lacks (Debian).
#   bash scripts/deps.sh [GROUP...]
# With no group: the native build and `make test`. The groups:
#   --windows       the Windows build (mingw-w64)
#   --arm64         the ARM64 build (g++-aarch64-linux-gnu)
#   --test-windows  the Windows build and its tests under wine
#   --test-arm64    the ARM64 build and its tests under qemu-user
#   --dist          the two cross builds and zip, for `make dist`
#   --cross         all four of the above
#   --all           everything: the native build, the cross builds, and what
#                   CI adds (benchmarks, fuzzing, clang-format, lintian, logrotate)
# --print only says what is missing. Run as root, or with sudo available;
# with neither it only says what is missing.
set -e
need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
want() {  # want COMMAND PACKAGE...: the packages when the command is missing
  local cmd=$1
  shift
  have_cmd "$cmd" || need+=("$@")
}
native() {
  want g++ g++
  want tmux tmux
  have_pkg libgtest-dev || need+=(libgtest-dev)
  json
  want groff groff-base
  want dpkg-shlibdeps dpkg-dev  # make deb and its test
}
# JSON for quorkeep-db's import (header-only: the cross builds take it too).
json() { [ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev); }
windows() { want x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix; json; }
arm64() { want aarch64-linux-gnu-g++ g++-aarch64-linux-gnu; json; }
# GoogleTest built from source for a cross build's tests.
gtest_source() { [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest); }
ci() {
  have_pkg libbenchmark-dev || need+=(libbenchmark-dev)
  want clang++ clang
  have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev)
  want clang-format clang-format
  want bc bc
  [ -x /usr/bin/time ] || need+=(time)
  want lintian lintian  # the package test checks the package with it
  [ -x /usr/sbin/logrotate ] || want logrotate logrotate  # the examples test runs the log rotation
}

print=
groups=()
for a in "$@"; do
  case $a in
    --print) print=1 ;;
    --windows | --arm64 | --test-windows | --test-arm64 | --dist | --cross | --all) groups+=("$a") ;;
    *) echo "deps: unknown group $a" >&2; exit 2 ;;
  esac
done
group() {
  case $1 in
    --windows) windows ;;
    --arm64) arm64 ;;
    --test-windows) windows; want wine wine wine64; gtest_source ;;
    --test-arm64) arm64; want qemu-aarch64 qemu-user; gtest_source ;;
    --dist) windows; arm64; want zip zip ;;
    --cross) group --test-windows; group --test-arm64; group --dist ;;
    --all) native; group --cross; ci ;;
  esac
}
want cmake cmake
want make make
[ ${#groups[@]} -gt 0 ] || native
for g in "${groups[@]}"; do group "$g"; done
[ ${#need[@]} -eq 0 ] && exit 0
mapfile -t need < <(printf '%s\n' "${need[@]}" | awk '!seen[$0]++')
if [ -n "$print" ]; then
  echo "deps: missing ${need[*]}"
  exit 0
fi
echo "deps: installing ${need[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
elif have_cmd sudo; then
  sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
else
  echo "deps: please install: ${need[*]}" >&2
  exit 1
fi
