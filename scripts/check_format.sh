#!/bin/bash
# Checks that every C++ file of the project is in the form .clang-format gives.
# With --fix, formats them instead.
set -eu
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  grep -E '^[^ ].*: (error|warning):' <<<"$out" | cut -d: -f1 | sort -u | sed 's/^/format: differs: /' >&2
  echo "format: run scripts/check_format.sh --fix" >&2
  exit 1
fi
echo "format: every file as .clang-format gives"
