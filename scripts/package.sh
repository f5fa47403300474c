#!/bin/sh
# Builds the Debian package build/lumogauge_<version>_amd64.deb from the release tree (see
# build.sh): its programs installed below /usr and stripped, the installer bundle as it was
# sealed (its programs stripped before the seal, so that the seal covers the shipped bytes),
# with the key file named by LUMO_SIGNING_KEY (bundle-sign keygen), or ad hoc and marked as a
# debug build without one.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
key="${LUMO_SIGNING_KEY:-}"
if [ -n "$key" ]; then
  key=$(cd "$(dirname "$key")" && pwd)/$(basename "$key")
  echo "== package signed with $key" >&2
else
  echo "== no LUMO_SIGNING_KEY: the package is signed ad hoc (a debug build)" >&2
fi
LUMO_CMAKE_ARGS="-DLUMO_SIGNING_KEY=$key ${LUMO_CMAKE_ARGS:-}" "$top/scripts/build.sh" release
dir="$top/build"
rm -f "$dir"/lumogauge_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/lumogauge_*.deb
