#!/bin/sh
# Configures and builds one configuration: build.sh [release|asan]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
case "$kind" in
  release) dir="$top/build"; flags="-DCMAKE_BUILD_TYPE=RelWithDebInfo" ;;
  asan) dir="$top/build-asan"; flags="-DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON" ;;
  *) echo "usage: build.sh [release|asan]" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
cmake -S "$top" -B "$dir" -G Ninja $flags ${LUMO_CMAKE_ARGS:-} >/dev/null
cmake --build "$dir"
