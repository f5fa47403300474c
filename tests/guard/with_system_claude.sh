#!/bin/sh
# Runs a built tree's whole suite once more on a machine that has the official program where a
# package manager puts it: on a private view of the machine (tests/support's private-machine),
# a `claude` stands at every machine-wide directory discovery searches (/usr/local/bin/claude
# and /usr/bin/claude among them); the machine itself is untouched. Each of them exits 1 and
# leaves a line in a log. Everything must still pass, and nothing may have run them: a test
# that finds or starts the machine's own program fails here.
#   with_system_claude.sh BUILD_DIR JOBS
set -eu
build=$1
jobs=$2
machine="$build/tests/support/private-machine"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The tests' programs run as nobody, who must reach the log and the stand-in.
chmod 755 "$scratch"
mkdir "$scratch/layers"
runs="$scratch/runs.log"
: >"$runs"
chmod 666 "$runs"
cat >"$scratch/claude" <<SCRIPT
#!/bin/sh
echo "\$0 \$*" >>"$runs"
exit 1
SCRIPT

# The stand-ins are where discovery looks, and they work as described.
status=0
"$machine" --claude "$scratch/claude" "$scratch/layers" -- /usr/bin/claude --version || status=$?
if [ "$status" -ne 1 ] || [ "$(cat "$runs")" != "/usr/bin/claude --version" ]; then
  echo "the stand-in /usr/bin/claude did not run as expected (status $status)" >&2
  exit 1
fi
: >"$runs"

"$machine" --claude "$scratch/claude" "$scratch/layers" -- \
  /usr/bin/ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
if [ -s "$runs" ]; then
  echo "tests ran the machine's own claude:" >&2
  cat "$runs" >&2
  exit 1
fi
