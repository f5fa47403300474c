#!/bin/sh
# The main job: installs what is missing, builds everything in the normal configuration
# (the installer's bundle "build/lumoGauge Helper.app" included), then opens the installer on
# the user's display, or on a virtual one (Xvfb) when there is none.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh" release

installer="$top/build/lumoGauge Helper.app/Contents/MacOS/lumogauge-helper"
if [ ! -x "$installer" ]; then
  echo "run.sh: the bundle was not built: $installer is missing" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "run.sh: note: the helper refuses to run as root, so installing it fails here; run as your own user" >&2
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$installer"
fi
echo "run.sh: no display; the installer runs on a virtual X display (Ctrl+C ends it)" >&2
exec xvfb-run -a "$installer"
