#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in their own build directory and runs each for SECONDS, starting from the seed corpus in
# fuzz/corpus/<target>. New inputs go to BUILD/corpus/<target>, a crashing input to
# BUILD/artifacts/<target>/. Exits non-zero when a target found a fault.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 10 seconds each; targets: line_splitter
#                                             config_file decryption dispatcher)
#   QUILLRUN_FUZZ_BUILD=DIR                   build directory (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
seconds=${1:-10}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(line_splitter config_file decryption dispatcher)
build=${QUILLRUN_FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$top/$build ;; esac

scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLRUN_FUZZ=ON -DQUILLRUN_TESTS=OFF -DQUILLRUN_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets

# Leaks count as faults; the ODBC driver manager's process-wide caches are suppressed as in
# the tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

passed=0
failed=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  extra=()
  # The dispatcher target prints what the program prints; an input is one or a few lines
  # and a script of answers.
  [ "$target" = dispatcher ] && extra=(-close_fd_mask=1 -max_len=1200)
  log=$build/fuzz-$target.log
  # Absolute paths throughout: the dispatcher target works in a sandbox directory of its own.
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" \
       "${extra[@]}" "$corpus" "$top/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} executions in ${seconds} s, no fault"
    passed=$((passed + 1))
  else
    echo "fuzz: $target: FAULT, see $log and $artifacts/" >&2
    grep -E 'ERROR|runtime error|fuzz_|SUMMARY|Test unit written' "$log" | head -20 >&2 || true
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
