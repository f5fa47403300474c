#!/bin/sh
# The main job: installs what is missing, builds everything in the normal configuration
# (the installer's bundle "build/lumoGauge Helper.app" and lumogauge-app included), registers
# the built lumogauge-app and the installer for the user, then opens the installer on the
# user's display, or on a virtual one (Xvfb) when there is none.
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

# The installer hands the mailbox to lumogauge-app through its desktop entry, which the
# session bus starts through its D-Bus service file; lumogauge-app finds the installer through
# the installer's desktop entry. All three point at this build.
data="${XDG_DATA_HOME:-$HOME/.local/share}"
built="$top/build/gauge/app/share"
mkdir -p "$data/applications" "$data/dbus-1/services"
cp "$built/applications/"*.desktop "$data/applications/"
cp "$built/dbus-1/services/"*.service "$data/dbus-1/services/"
cp "$top/build/lumoGauge Helper.app/Contents/Resources/"*.desktop "$data/applications/"
if command -v update-desktop-database >/dev/null; then
  update-desktop-database -q "$data/applications" || true
fi
echo "run.sh: registered lumogauge-app and the installer in $data" >&2

# Without a session bus nothing could start lumogauge-app: the installer then gets one of its own.
bus=""
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  bus="dbus-run-session --"
  # The bus looks for service files below XDG_DATA_HOME, else the home of the user database.
  export XDG_DATA_HOME="$data"
else
  # A running bus learns of the service file now rather than at its next scan.
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ReloadConfig >/dev/null 2>&1 || true
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # shellcheck disable=SC2086
  exec $bus "$installer"
fi
echo "run.sh: no display; the installer runs on a virtual X display (Ctrl+C ends it)" >&2
# shellcheck disable=SC2086
exec xvfb-run -a $bus "$installer"
