#!/bin/sh
# Builds and runs every test, in the normal and in the sanitizer (ASan + UBSan) configuration.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
jobs=$(nproc)
for kind in release asan; do
  "$top/scripts/build.sh" "$kind"
  case "$kind" in release) dir="$top/build" ;; asan) dir="$top/build-asan" ;; esac
  echo "== tests ($kind)"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
done
