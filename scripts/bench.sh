#!/bin/sh
# Prints the benchmark table: each row measures the helper beside a reference in the same run,
# so the ratios hold on any machine even though the absolute times do not.
# Builds a release configuration in build-bench first. Needs strace for the system calls,
# python3 for the JSON reference, Xvfb for lumogauge-app on a display; as root, the daemon and
# the application run as the user nobody.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build-bench"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMO_BUILD_APP=ON >/dev/null
targets="benchmarks quota-courier fake-claude lumogauge"
ninja -C "$dir" -t targets all 2>/dev/null | grep -q '^lumo-first-frame:' &&
  targets="$targets lumogauge-app fake-tray-host"
# shellcheck disable=SC2086
cmake --build "$dir" --target $targets >/dev/null
bench="$dir/bench/lumo-bench"

work=$(mktemp -d /tmp/lumo-bench-XXXXXX)
daemon_pid=
cleanup() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
chmod 755 "$work"

as_user() {  # replaces the calling (sub)shell
  if [ "$(id -u)" -eq 0 ]; then exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; fi
  exec "$@"
}
give() { [ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$@" || true; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.3f ms", s * 1000 }'; }
row() { printf '%-44s %-22s %-22s %-9s %-22s %s\n' "$@"; }
# The fraction of this machine's memcpy bandwidth that reading BYTES in SECONDS reaches.
of_memcpy() { awk -v b="$1" -v s="$2" -v m="$bandwidth" 'BEGIN { if (s > 0 && m > 0) printf "%.3f", b / s / m; else print "n/a" }'; }

echo "== measuring (a few minutes)"
# ---- 1. the idle daemon ------------------------------------------------------------------
home="$work/home"
mkdir -p "$home/mailbox"
printf '{}' >"$home/.claude.json"
give "$home"
window=10  # seconds: 20 passes
passes=$((window * 2))

cpu_ns() {  # CPU time of every thread of a process, in nanoseconds
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { print n + 0 }'
}
idle_measure() {  # $1: label; sets idle_syscalls, idle_cpu, idle_rss
  (HOME="$home" && export HOME && as_user "$dir/helper/quota-courier" --mailbox "$home/mailbox" \
    --claude-bin "$dir/tests/fixtures/fake_claude/fake-claude" \
    --config-file "$home/.claude.json" 2>/dev/null) &
  daemon_pid=$!
  pid=$daemon_pid
  sleep 1.2
  if command -v strace >/dev/null 2>&1; then
    timeout -s INT "$window" strace -f -c -p "$pid" -o "$work/strace.$1" 2>/dev/null || true
    idle_syscalls=$(awk '$NF == "total" { print $4 }' "$work/strace.$1")
    idle_syscalls=$(awk -v n="${idle_syscalls:-0}" -v p="$passes" 'BEGIN { printf "%.1f", n / p }')
  else
    idle_syscalls="n/a"
  fi
  before=$(cpu_ns "$pid")
  sleep "$window"
  after=$(cpu_ns "$pid")
  idle_cpu=$(awk -v a="$before" -v b="$after" -v p="$passes" 'BEGIN { printf "%.9f", (b - a) / p / 1e9 }')
  idle_rss=$(awk '/^VmRSS/ { printf "%.2f", $2 / 1024 }' /proc/"$pid"/status)
  kill "$daemon_pid"
  wait "$daemon_pid" 2>/dev/null || true
  daemon_pid=
}
idle_measure none
none_syscalls=$idle_syscalls none_cpu=$idle_cpu none_rss=$idle_rss
# An expired request is answered once, then its unchanged content is all a pass sees.
printf '{"schemaVersion":1,"requestId":"3C2B1A09-8F7E-4D6C-9B5A-493827161504","requestedAtMs":1}' \
  >"$home/mailbox/request.json"
give "$home/mailbox/request.json"
idle_measure unchanged
same_syscalls=$idle_syscalls same_cpu=$idle_cpu same_rss=$idle_rss

printf 'x' >"$work/polled"
# The shell loop's CPU includes its sleep and cat children: they are what it costs.
shell_cpu=$(python3 - "$work/polled" <<'EOF'
import resource, subprocess, sys
loop = 'for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.5; cat "$0" >/dev/null; done'
subprocess.run(['/bin/sh', '-c', loop, sys.argv[1]], check=True)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print('%.9f' % ((usage.ru_utime + usage.ru_stime) / 10))
EOF
)

# ---- 2. the probe's own cost on configuration files ------------------------------------
for size in 10240 1048576 16777216; do
  "$bench" make-config "$work/config-$size.json" "$size"
done
python_loads() {
  python3 - "$1" <<'EOF'
import json, sys, time
path = sys.argv[1]
times = []
for _ in range(5 if len(open(path, 'rb').read()) > 4 << 20 else 21):
    start = time.perf_counter()
    for _ in range(2):
        with open(path, 'rb') as f:
            json.load(f)
    times.append(time.perf_counter() - start)
times.sort()
print('%.9f' % times[len(times) // 2])
EOF
}
bandwidth=$("$bench" bandwidth)

# ---- 3. the exchange ----------------------------------------------------------------------
for sizes in "4194304 64" "2097152 64" "4194304 1048576" "2097152 1048576"; do
  set -- $sizes
  "$bench" make-output "$work/out-$1-$2" "$1" "$2"
done
catwc() { "$bench" run /bin/sh -c "cat '$1' | wc -l >/dev/null"; }
# In the reference's own environment, which the fake program inherits: a long PATH to search for
# cat, or a locale for it to load, would weigh on the fake program and not on the helper.
exchange_time() { env -i PATH=/usr/bin:/bin "$bench" exchange "$1"; }

# ---- 4. request-to-response latency ---------------------------------------------------------
profile="$work/profile"
mkdir -p "$profile"
"$bench" sample-config >"$profile/.claude.json"
pass=$("$bench" latency "$profile")
bare=$("$bench" child "$profile")
overhead=$(awk -v p="$pass" -v c="$bare" 'BEGIN { printf "%.9f", p - c }')

# ---- 5. the status line --------------------------------------------------------------------
# A fresh reading in a mailbox: the status line only reads, as on most of Claude Code's calls.
gauge="$work/gauge"
mkdir -p "$gauge"
python3 - "$gauge/response.json" <<'PY'
import json, sys, time
now = time.time() * 1000
window = {"resets_at": "2026-03-01T08:15:30Z", "utilization": 37.5}
result = {"schemaVersion": 1, "source": "official_cli", "completedAtMs": now,
          "oauthAccount": {"accountUuid": "a", "emailAddress": "sample.user@example.com"},
          "cachedUsageUtilization": {"accountUuid": "a", "fetchedAtMs": now,
                                     "utilization": {"five_hour": window, "seven_day": window}}}
json.dump({"schemaVersion": 1, "requestId": "3C2B1A09-8F7E-4D6C-9B5A-493827161504",
           "succeeded": True, "result": result}, open(sys.argv[1], "w"), sort_keys=True)
PY
# Both through sh, which discards their output, so the shell's start weighs on each alike.
# Its home holds the history, in which the reading is already recorded after the first call;
# the other home cannot hold one (.local is a file), so the difference is recording's cost.
mkdir -p "$work/history-home" "$work/no-history-home"
: >"$work/no-history-home/.local"
"$bench" mark-installed "$work/history-home" "$gauge"
"$bench" mark-installed "$work/no-history-home" "$gauge"
statusline=$("$bench" run /bin/sh -c "HOME='$work/history-home' exec '$dir/gauge/cli/lumogauge' statusline --mailbox '$gauge' </dev/null >/dev/null")
unrecorded=$("$bench" run /bin/sh -c "HOME='$work/no-history-home' exec '$dir/gauge/cli/lumogauge' statusline --mailbox '$gauge' </dev/null >/dev/null")
recording=$(awk -v a="$statusline" -v b="$unrecorded" 'BEGIN { printf "%.9f", a - b }')
mkdir -p "$work/history-year"
set -- $("$dir/bench/lumo-history-bench" "$work/history-year")
forecast_s=$1 week_s=$2
catresponse=$("$bench" run /bin/sh -c "exec cat '$gauge/response.json' >/dev/null")

# ---- the table -----------------------------------------------------------------------------
echo
row "measurement" "helper" "reference" "ratio" "target" "of memcpy bandwidth"
row "idle pass, no request: system calls" "$none_syscalls" "" "" "<= 6"
row "idle pass, unchanged request: system calls" "$same_syscalls" "" "" "<= 6"
row "idle pass, no request: CPU" "$(ms "$none_cpu")" "$(ms "$shell_cpu") sh loop" \
  "$(ratio "$none_cpu" "$shell_cpu")" "<= 0.02"
row "idle pass, unchanged request: CPU" "$(ms "$same_cpu")" "$(ms "$shell_cpu") sh loop" \
  "$(ratio "$same_cpu" "$shell_cpu")" "<= 0.02"
row "idle resident memory (MiB)" "$none_rss / $same_rss" "" "" "<= 4"
target_for_config() {
  case "$1" in
    16777216) echo "<= 0.2" ;;
    *) echo "<= 1" ;;
  esac
}
for size in 10240 1048576 16777216; do
  ours=$("$bench" config "$work/config-$size.json")
  theirs=$(python_loads "$work/config-$size.json")
  speed=$(awk -v s="$size" -v t="$ours" 'BEGIN { printf "%.0f", 2 * s / t / 1e6 }')
  # The probe reads the file twice.
  row "probe's own work, config $size B" "$(ms "$ours")" "$(ms "$theirs") python" \
    "$(ratio "$ours" "$theirs")" "$(target_for_config "$size") (${speed} MB/s)" \
    "$(of_memcpy $((2 * size)) "$ours")"
done
row "memory bandwidth (memcpy)" "" "$(awk -v b="$bandwidth" 'BEGIN { printf "%.0f MB/s", b / 1e6 }')" "" ""
for line in 64 1048576; do
  full=$(exchange_time "$work/out-4194304-$line")
  half=$(exchange_time "$work/out-2097152-$line")
  reference=$(catwc "$work/out-4194304-$line")
  row "exchange, 4 MiB in $line-byte lines" "$(ms "$full")" "$(ms "$reference") cat|wc" \
    "$(ratio "$full" "$reference")" "<= 2" "$(of_memcpy 4194304 "$full")"
  row "  doubling 2 -> 4 MiB" "$(ratio "$full" "$half")x" "" "" "~2"
done
row "latency beyond polling and the child" "$(ms "$overhead")" "$(ms "$bare") child" "" "< 20 ms"
if [ -x "$dir/bench/lumo-first-frame" ]; then
  # Median of five offscreen starts: main to the first frame, and the whole process.
  frames=$(python3 - "$dir/bench/lumo-first-frame" <<'PY'
import os, statistics, subprocess, sys, time
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
inside, whole = [], []
for _ in range(5):
    start = time.perf_counter()
    out = subprocess.run([sys.argv[1]], env=env, capture_output=True, text=True, check=True).stdout
    whole.append(time.perf_counter() - start)
    inside.append(float(out.split()[0]) / 1000)
print(statistics.median(inside), statistics.median(whole))
PY
)
  row "installer start to first frame (offscreen)" "$(ms "${frames% *}")" "$(ms "${frames#* }") process" "" ""
  # lumogauge-app at rest under llvmpipe, tray only, window shown idle, and waiting for a
  # helper that does not answer: CPU over 10 s (% of one core), RSS, threads.
  target_for_state() {
    case "$1" in
      "no window") echo "<= 40 MiB" ;;
      "shown, idle") echo "<= 100 MiB" ;;
      *) echo "<= 10% CPU" ;;
    esac
  }
  for platform in offscreen xvfb; do
    command -v Xvfb >/dev/null 2>&1 || continue
    python3 "$top/bench/app_cost.py" "$dir" "$platform" "$profile/.claude.json" >"$work/app-$platform"
    while IFS="$(printf '\t')" read -r state cpu rss threads; do
      row "lumogauge-app, $state ($platform)" "$cpu% CPU, $rss MiB" "$threads threads" "" \
        "$(target_for_state "$state")"
    done <"$work/app-$platform"
  done
else
  row "installer start to first frame" "n/a (app not built)" "" "" ""
fi
row "lumogauge statusline, whole process" "$(ms "$statusline")" "$(ms "$catresponse") cat" \
  "$(ratio "$statusline" "$catresponse")" "< 100 ms"
row "statusline's recording in the history" "$(ms "$recording")" "$(ms "$unrecorded") unrecorded" \
  "" "<= 1 ms"
row "forecast, a year of readings (105,120)" "$(ms "$forecast_s")" "" "" "<= 5 ms"
row "a week's history, a year of readings" "$(ms "$week_s")" "" "" "<= 20 ms"
