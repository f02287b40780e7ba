#!/usr/bin/env bash
# scripts/wine.sh run hands on what a calling script checks: the exit code of the Windows program
# (the program's -1 as 255, as on Linux) and its standard output byte for byte, Windows-1252
# letters unchanged and the text mode's line end CR LF.
#
#   wine_test.sh PREFIX CHILD_EXE
set -uo pipefail
wine=$(dirname "$0")/../../scripts/wine.sh
prefix=$1
child=$2
failed=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT

for code in 0 1 94 -1; do
  expected_code=$((code & 255))
  rc=0
  "$wine" run "$prefix" "$child" "$code" >"$out" || rc=$?
  output=$(od -An -tx1 "$out" | tr -s ' \n' ' ')
  if [ "$rc" != "$expected_code" ]; then
    echo "FAIL: exit code $code came out as $rc, expected $expected_code"
    failed=1
  fi
  if [ "$output" != " dc fc e4 f6 df 0d 0a " ]; then
    echo "FAIL: standard output was [$output], expected [ dc fc e4 f6 df 0d 0a ]"
    failed=1
  fi
done
[ $failed = 0 ] && echo "wine.sh run passes exit codes and output bytes on"
exit $failed
