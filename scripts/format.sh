#!/bin/sh
# Formats every C and C++ source of the checkout with the tree's own .clang-format:
#   format.sh          rewrites the files that differ
#   format.sh --check  changes nothing; lists the files that differ and fails when there are any
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sources=$(git ls-files '*.c' '*.cpp' '*.h')
case "${1:-}" in
  "")
    # shellcheck disable=SC2086
    clang-format -i $sources
    ;;
  --check)
    # One clang-format for all files; its diagnostics name the files that differ.
    # shellcheck disable=SC2086
    off=$(clang-format --dry-run -Werror $sources 2>&1 |
      sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
    if [ -n "$off" ]; then
      echo "These files do not match .clang-format (./scripts/format.sh fixes them):" >&2
      echo "$off" | sed 's/^/  /' >&2
      exit 1
    fi
    ;;
  *) echo "usage: format.sh [--check]" >&2; exit 2 ;;
esac
