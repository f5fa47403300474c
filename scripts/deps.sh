#!/bin/sh
# Installs the Debian packages the project builds and tests with, when any is missing.
# Runs apt-get directly as root, through sudo otherwise; never asks a question.
set -eu

packages="build-essential cmake ninja-build clang libclang-rt-14-dev pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsimdjson-dev libplist-dev libxml2-dev liburiparser-dev libutf8proc-dev uuid-dev libsodium-dev libsqlite3-dev
  libglib2.0-dev gsettings-desktop-schemas libsystemd-dev systemd dbus dbus-daemon
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools qcoro-qt6-dev libxcb1-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-dialogs qml6-module-qtquick-window qml6-module-qtquick-templates
  qml6-module-qtqml-workerscript qml6-module-qtquick-shapes qml6-module-qttest
  xvfb xauth x11-utils util-linux strace fonts-wqy-microhei qt6-translations-l10n dunst
  dpkg-dev fakeroot lintian desktop-file-utils appstream dbus-bin libglib2.0-bin"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then run=""; else run="sudo"; fi
echo "installing:$missing" >&2
$run env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$run env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing </dev/null
