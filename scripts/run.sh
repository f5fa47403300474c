#!/bin/sh
# The main job: installs what is missing, builds everything in the normal configuration.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh" release
