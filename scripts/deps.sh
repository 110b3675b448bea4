#!/bin/bash
# Installs what building and testing need and this machine lacks (Debian).
# Run as root, or with sudo available; with neither it only says what is missing.
set -e
need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
have_cmd cmake || need+=(cmake)
have_cmd g++ || need+=(g++)
have_cmd make || need+=(make)
have_cmd tmux || need+=(tmux)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_cmd groff || need+=(groff-base)
have_cmd dpkg-shlibdeps || need+=(dpkg-dev)  # make deb and its test
if [ "${1:-}" = "--all" ]; then
  have_pkg libbenchmark-dev || need+=(libbenchmark-dev)
  have_cmd clang++ || need+=(clang)
  have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev)
  have_cmd clang-format || need+=(clang-format)
  have_cmd bc || need+=(bc)
  [ -x /usr/bin/time ] || need+=(time)
  have_cmd lintian || need+=(lintian)  # the package test checks the package with it
fi
if [ "${1:-}" = "--all" ] || [ "${1:-}" = "--cross" ]; then
  # The Windows and ARM64 builds and their tests under wine and qemu-user,
  # GoogleTest built from source for each; zip for the Windows package.
  have_cmd x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64-posix)
  have_cmd wine || need+=(wine wine64)
  have_cmd aarch64-linux-gnu-g++ || need+=(g++-aarch64-linux-gnu)
  have_cmd qemu-aarch64 || need+=(qemu-user)
  [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
  have_cmd zip || need+=(zip)
fi
[ ${#need[@]} -eq 0 ] && exit 0
echo "deps: installing ${need[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
elif have_cmd sudo; then
  sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
else
  echo "deps: please install: ${need[*]}" >&2
  exit 1
fi
