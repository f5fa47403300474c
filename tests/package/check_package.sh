#!/bin/sh
# Checks a built package without installing it on this machine: its file list, its desktop
# entries and AppStream record, the installer bundle's seal where the package puts it, that
# the command-line client runs from the unpacked tree, and lintian.
#   check_package.sh <package.deb> <bundle-sign>
set -eu
deb=$1
bundle_sign=$2
root=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$root" "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

dpkg-deb -x "$deb" "$root"
bundle="$root/usr/lib/lumogauge/lumoGauge Helper.app"
for path in \
  "usr/lib/lumogauge/lumoGauge Helper.app/Contents/Info.plist" \
  "usr/lib/lumogauge/lumoGauge Helper.app/Contents/MacOS/lumogauge-helper" \
  "usr/lib/lumogauge/lumoGauge Helper.app/Contents/Resources/Installer/install.sh" \
  "usr/lib/lumogauge/lumoGauge Helper.app/Contents/Resources/Native/quota-courier" \
  "usr/lib/lumogauge/lumoGauge Helper.app/Contents/Resources/Native/launchctl" \
  "usr/lib/lumogauge/lumoGauge Helper.app/Contents/_CodeSignature/CodeResources" \
  usr/bin/lumogauge \
  usr/bin/lumogauge-app \
  usr/share/applications/com.brenlo.lumoGauge.desktop \
  usr/share/dbus-1/services/com.brenlo.lumoGauge.service \
  usr/share/icons/hicolor/scalable/apps/com.brenlo.lumoGauge.svg \
  usr/share/man/man1/lumogauge.1.gz \
  usr/share/man/man1/lumogauge-app.1.gz \
  usr/share/applications/com.brenlo.lumoGauge.helper.desktop \
  usr/share/icons/hicolor/scalable/apps/com.brenlo.lumoGauge.helper.svg \
  usr/share/metainfo/com.brenlo.lumoGauge.metainfo.xml \
  usr/share/doc/lumogauge/copyright \
  usr/share/doc/lumogauge/changelog.Debian.gz; do
  [ -e "$root/$path" ] || fail "missing from the package: /$path"
done
# Nothing outside /usr: a package file elsewhere would be left to the administrator.
stray=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$stray" ] || fail "files outside /usr: $stray"

for entry in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop entry not valid: $entry"
  exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
  case "$exec_line" in
    *"$root"*|*/build*) fail "desktop entry points into a build tree: $exec_line" ;;
  esac
done
service_exec=$(sed -n 's/^Exec=//p' "$root"/usr/share/dbus-1/services/com.brenlo.lumoGauge.service)
[ "$service_exec" = '"/usr/bin/lumogauge-app" --gapplication-service' ] ||
  fail "the D-Bus service starts something else: $service_exec"
appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml ||
  fail "AppStream record not valid"

# The seal covers every file of the bundle, so it must verify where the package installs it.
"$bundle_sign" verify "$bundle" >/dev/null || fail "the installed bundle's seal does not verify"
"$bundle_sign" verify "$bundle/Contents/Resources/Native/quota-courier" >/dev/null ||
  fail "the installed helper's signature does not verify"

# The command-line client runs from where the package puts it, with nothing of the build tree.
"$root/usr/bin/lumogauge" --help >/dev/null || fail "lumogauge --help failed"

# On removal the maintainer script tells the administrator, in one line, how users remove their
# helper, and reaches into no home; on an upgrade it says nothing.
dpkg-deb -e "$deb" "$scratch/control"
mkdir "$scratch/home"
said=$(HOME="$scratch/home" "$scratch/control/prerm" remove 2>&1) || fail "prerm remove failed"
[ "$(printf '%s\n' "$said" | wc -l)" -eq 1 ] || fail "prerm remove said more than one line: $said"
case "$said" in
  *'"/usr/lib/lumogauge/lumoGauge Helper.app/Contents/MacOS/lumogauge-helper" --uninstall'*) ;;
  *) fail "prerm remove does not name the command-line uninstall: $said" ;;
esac
[ -z "$(ls -A "$scratch/home")" ] || fail "prerm wrote into the home"
said=$(HOME="$scratch/home" "$scratch/control/prerm" upgrade 1.0.0-1 2>&1) ||
  fail "prerm upgrade failed"
[ -z "$said" ] || fail "prerm upgrade said something: $said"

# lintian refuses to be run as root without complaint; its tags are what count.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reported errors"
# Its hardening tags are only informational, but each names a binary built without a protection.
unhardened=$(lintian -I --tag-display-limit 0 "$deb" 2>/dev/null | grep -E ' hardening-' || true)
[ -z "$unhardened" ] || fail "binaries built without hardening: $unhardened"

if [ "$failures" -eq 0 ]; then
  echo "package check: 1 passed, 0 failed"
else
  echo "package check: 0 passed, 1 failed ($failures problems)"
  exit 1
fi
