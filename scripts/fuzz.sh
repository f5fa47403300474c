#!/bin/sh
# Runs each libFuzzer target (clang, ASan + UBSan) for a bounded time over its seed corpus.
#   fuzz.sh smoke       25,000 inputs per target with a fixed seed, so a CI run is repeatable;
#                       as many targets side by side as there are cores. The targets are those
#                       of the sanitizer tree (build-asan), which the test command builds anyway.
#   fuzz.sh long [N] [TARGET...]  N minutes per target (default 10), one after the other;
#                       only the TARGETs named (json_fast_paths, exchange_lines, ...) when given.
#                       Built at -O1 in build-fuzz, where they run about four times as fast.
# New inputs found go to <tree>/corpus/<target>/ (the seeds in fuzz/corpus stay as they are);
# a crash leaves its reproducer in <tree>/artifacts/<target>/ and fails the script.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-smoke}
case "$mode" in
  smoke)
    budget="-runs=25000 -seed=1"
    "$top/scripts/build.sh" asan
    dir="$top/build-asan" ;;
  long)
    budget="-max_total_time=$(( ${2:-10} * 60 ))"
    dir="$top/build-fuzz"
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMO_SANITIZE=ON -DLUMO_FUZZ=ON \
      -DLUMO_BUILD_APP=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
    cmake --build "$dir" --target lumo_fuzz_targets ;;
  *) echo "usage: fuzz.sh smoke | long [minutes] [target...]" >&2; exit 2 ;;
esac

export LUMO_FUZZ_HOME="$dir/fuzz-home"
# The slowest first, so that targets run side by side finish close together.
targets="json_fast_paths saved_installation json_nesting exchange_lines request_decode
sanitized_usage state_decode options_parse proxy_address"
jobs=1
if [ "$mode" = smoke ]; then
  # Each target runs on one core: the smoke run keeps every core busy.
  jobs=$(nproc)
elif [ $# -gt 2 ]; then
  shift 2
  targets="$*"
fi
export LUMO_FUZZ_DIR="$dir" LUMO_FUZZ_BUDGET="$budget" LUMO_FUZZ_TOP="$top"
# xargs fails when any target does.
printf '%s\n' $targets | xargs -P "$jobs" -I '{}' sh -c '
  target=$1
  dir=$LUMO_FUZZ_DIR
  corpus="$dir/corpus/$target"
  artifacts="$dir/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$target: $LUMO_FUZZ_BUDGET"
  # -timeout turns a hang into a failure.
  # shellcheck disable=SC2086
  if ! "$dir/fuzz/fuzz_$target" $LUMO_FUZZ_BUDGET -timeout=10 \
      -max_len=65536 -artifact_prefix="$artifacts/" -print_final_stats=1 \
      "$corpus" "$LUMO_FUZZ_TOP/fuzz/corpus/$target" >"$dir/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target FAILED; log: $dir/fuzz_$target.log" >&2
    tail -n 40 "$dir/fuzz_$target.log" >&2
    exit 1
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$dir/fuzz_$target.log" |
    sed "s/^/fuzz_$target: /" | tail -n 2
' sh '{}'
