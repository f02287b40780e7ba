#!/usr/bin/env bash
# Cross-builds quillrun for 64-bit Windows on this Debian machine, with MinGW-w64 and the
# toolchain file cmake/mingw-w64-x86_64.cmake, installing what is missing first
# (scripts/install-deps.sh). OUTDIR is the build tree; the programs and the test programs end
# up in OUTDIR/bin as .exe files that need only Windows' own DLLs (KERNEL32, msvcrt, ODBC32,
# ADVAPI32). `ctest --test-dir OUTDIR` then runs the tests under Wine (scripts/wine.sh).
#
#   scripts/build-windows.sh OUTDIR [TARGET...]    (default: every program and test program)
#
# CMAKE_BUILD_TYPE comes from QUILLRUN_WINDOWS_BUILD_TYPE (default RelWithDebInfo). After an
# error the build goes on with every target that does not depend on the failed one, lists what
# it built, and exits 1.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: scripts/build-windows.sh OUTDIR [TARGET...]" >&2; exit 2; }
out=$1
shift
case $out in /*) ;; *) out="$(pwd)/$out" ;; esac
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="${QUILLRUN_WINDOWS_BUILD_TYPE:-RelWithDebInfo}" -DQUILLRUN_WERROR=ON >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
# Keep going after an error: the targets that do not need the failed one are still built.
keep_going=(-k)
grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja' "$out/CMakeCache.txt" && keep_going=(-k 0)
if cmake --build "$out" -j "$(nproc)" "${targets[@]}" -- "${keep_going[@]}"; then
  echo "build-windows: built in $out/bin:" $(cd "$out/bin" && ls ./*.exe | sed 's|^\./||')
else
  echo "build-windows: the Windows build failed (errors above); built so far:" \
    $(cd "$out/bin" 2>/dev/null && ls ./*.exe 2>/dev/null | sed 's|^\./||') >&2
  exit 1
fi
