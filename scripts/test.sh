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
# A brand-new chroot's root directory may be mode 0700, as no Debian system has it: then no user
# but root could run a program, and the tests that run as a service user could not. Give it the
# mode every installed system has.
if [ "$(id -u)" = 0 ] && [ "$(stat -c %a /)" != 755 ]; then chmod 755 /; fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUILLRUN_SANITIZE=ON -DQUILLRUN_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
# Leaks are reported by the sanitizer; the ODBC driver manager and drivers hold process-wide
# caches that are released by the operating system at exit, listed in the suppressions file.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each fuzz target briefly, from its seed corpus (a longer run: scripts/fuzz.sh SECONDS).
scripts/fuzz.sh 10
rc=0
ctest --test-dir "$build" -LE wine --output-on-failure --timeout 600 || rc=$?
# A check that a test could not make here (a tool missing, no root) says so on a line
# "NAME: SKIPPED: ..." in its output, which CTest keeps in its log; listed so that none
# passes unseen.
skipped=$(grep -ahoE '[a-z-]+: SKIPPED: .*' "$build/Testing/Temporary/LastTest.log" | sort -u || true)
if [ -n "$skipped" ]; then
  echo "Checks the tests left out (SKIPPED):"
  sed 's/^/  /' <<<"$skipped"
fi
# The Windows build, whole, and what runs of it under Wine: its own tests, its programs end to
# end beside this build's (the wine tests of this tree), and its package.
scripts/build-windows.sh "${build}-windows"
ctest --test-dir "${build}-windows" -L wine --output-on-failure --timeout 600 || rc=$?
ctest --test-dir "$build" -L wine --output-on-failure --timeout 600 || rc=$?
scripts/package-windows.sh "${build}-windows" || rc=$?
exit "$rc"
