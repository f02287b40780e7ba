#!/usr/bin/env bash
# Installs what is missing, builds quillrun with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs each fuzz target briefly and then every test, the real-database tests included (CTest
# starts and stops the private MariaDB server itself). Then the whole Windows build, cross-built
# into BUILD_DIR-windows: its tests run under Wine (the unit tests, and ODBC against a test bed of
# their own), the end-to-end tests of its programs beside this build's (the wine_transfer test
# of BUILD_DIR), and its package is made and checked (scripts/package-windows.sh).
#
#   scripts/test.sh [BUILD_DIR]        (default: build-test)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}

scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUILLRUN_SANITIZE=ON -DQUILLRUN_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
# Leaks are reported by the sanitizer; the ODBC driver manager and drivers hold process-wide
# caches that are released by the operating system at exit, listed in the suppressions file.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each fuzz target briefly, from its seed corpus (a longer run: scripts/fuzz.sh SECONDS).
scripts/fuzz.sh 10
ctest --test-dir "$build" -LE wine --output-on-failure --timeout 600
# The Windows build, whole, and what runs of it under Wine.
scripts/build-windows.sh "${build}-windows"
ctest --test-dir "${build}-windows" -L wine --output-on-failure --timeout 600
ctest --test-dir "$build" -L wine --output-on-failure --timeout 600
scripts/package-windows.sh "${build}-windows"
