#!/bin/sh
# Builds the Debian package build-package/lumogauge_<version>_amd64.deb: a release build
# installed below /usr, programs linked stripped (before the bundle is signed, so the seal
# covers the stripped bytes), the installer bundle sealed with the key file named by
# LUMO_SIGNING_KEY (bundle-sign keygen), or ad hoc and marked as a debug build without one.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
dir="${LUMO_PACKAGE_BUILD_DIR:-$top/build-package}"
"$top/scripts/deps.sh"
key="${LUMO_SIGNING_KEY:-}"
if [ -n "$key" ]; then
  key=$(cd "$(dirname "$key")" && pwd)/$(basename "$key")
  echo "== package signed with $key" >&2
else
  echo "== no LUMO_SIGNING_KEY: the package is signed ad hoc (a debug build)" >&2
fi
# shellcheck disable=SC2086
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_EXE_LINKER_FLAGS=-s -DLUMO_SIGNING_KEY="$key" ${LUMO_CMAKE_ARGS:-} >/dev/null
cmake --build "$dir"
rm -f "$dir"/lumogauge_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/lumogauge_*.deb
