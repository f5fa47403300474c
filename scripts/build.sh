#!/bin/sh
# Configures and builds one configuration: build.sh [release|asan]
#   release  build/: optimized, installed below /usr; the tree the Debian package is made from
#   asan     build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer, unoptimized, with clang;
#            the fuzz targets too (scripts/fuzz.sh runs them)
# Both are unity builds: a few large translation units instead of many small ones, so that
# the heavy headers (JSON, GoogleTest, Qt) are compiled once per batch; the release tree takes
# about a third of the processor time it took file by file. ccache is used when installed.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
case "$kind" in
  release) dir="$top/build"; flags="-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr" ;;
  # clang compiles the sanitizers' instrumentation in less than half of g++'s time.
  asan) dir="$top/build-asan"
    flags="-DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON -DLUMO_FUZZ=ON"
    flags="$flags -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++" ;;
  *) echo "usage: build.sh [release|asan]" >&2; exit 2 ;;
esac
if command -v ccache >/dev/null 2>&1; then
  flags="$flags -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_UNITY_BUILD=ON $flags ${LUMO_CMAKE_ARGS:-} >/dev/null
cmake --build "$dir"
