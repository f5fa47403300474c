#!/bin/sh
# Checks the formatting, then builds and runs every test, in the normal and in the sanitizer
# (ASan + UBSan) configuration, the normal one a second time with a claude of the machine's own
# where discovery looks; builds the benchmark programs; makes and checks the package from the
# normal tree; fuzzes briefly.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"

# As root, process-level tests run the binaries as the unprivileged user nobody, who must be
# able to reach the build tree. A checkout below a private directory (such as /root) is copied
# to a world-readable place first.
if [ "$(id -u)" -eq 0 ] &&
   ! setpriv --reuid=65534 --regid=65534 --clear-groups test -r "$top/CMakeLists.txt" 2>/dev/null; then
  stage="/var/tmp/lumogauge-$(printf '%s' "$top" | md5sum | cut -c1-12)"
  echo "== copying the checkout to $stage so that the test user can reach it"
  mkdir -p "$stage"
  chmod 755 "$stage"
  tar -C "$top" --exclude='./build' --exclude='./build-*' -cf - . | tar -C "$stage" -xf -
  chmod -R a+rX "$stage"
  exec "$stage/scripts/test.sh"
fi

echo "== format"
"$top/scripts/format.sh" --check

# Twice as many tests as cores at a time: many of them wait on other processes, and the suite
# holds at that load.
jobs=$((2 * $(nproc)))
for kind in release asan; do
  "$top/scripts/build.sh" "$kind"
  case "$kind" in release) dir="$top/build" ;; asan) dir="$top/build-asan" ;; esac
  echo "== tests ($kind)"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
  if [ "$kind" = release ]; then
    echo "== tests (release), with a claude of the machine's own at /usr/local/bin and /usr/bin"
    "$top/tests/guard/with_system_claude.sh" "$dir" "$jobs"
    # Not run here (scripts/bench.sh measures), but kept building with the code they measure.
    echo "== benchmark programs"
    cmake --build "$dir" --target benchmarks
  fi
done
echo "== package"
LUMO_SIGNING_KEY="" "$top/scripts/package.sh"
"$top/tests/package/check_package.sh" "$(ls "$top"/build/lumogauge_*.deb)" \
  "$top/build/platform/codesign/bundle-sign"
"$top/scripts/fuzz.sh" smoke
