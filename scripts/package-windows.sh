#!/usr/bin/env bash
# Builds the Windows package from a built Windows tree (scripts/build-windows.sh OUTDIR) and
# checks it: `cpack -G ZIP` makes OUTDIR/quillrun-VERSION-win64.zip, which is unpacked into a
# temporary folder and must hold exactly the programs, the wrapper, the task file, the tables
# and the README; both programs run from there under Wine (scripts/wine.sh, the tree's prefix
# OUTDIR/wine); the task file is well-formed UTF-16 XML that starts the wrapper every five
# minutes as a service account with its least rights; and the wrapper's PowerShell parses
# (tree-sitter's PowerShell grammar under Node.js, installed with npm into
# OUTDIR/powershell-syntax; no PowerShell runs on this machine, so its logic is not run here).
#
#   scripts/package-windows.sh OUTDIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/package-windows.sh OUTDIR" >&2; exit 2; }
out=$1
case $out in /*) ;; *) out="$(pwd)/$out" ;; esac
cd "$(dirname "$0")/.."
source_dir=$PWD
failed=0
fail() { echo "package-windows: FAIL: $*"; failed=1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")
name=quillrun-$version-win64
(cd "$out" && cpack -G ZIP >/dev/null)
zip=$out/$name.zip
[ -f "$zip" ] || { echo "package-windows: no $zip" >&2; exit 1; }
echo "package-windows: $zip ($(du -k "$zip" | cut -f1) KiB)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
top=$work/$name

expected=$(printf '%s\n' README-Windows.txt bin/quillrun-config.exe bin/quillrun.exe \
  examples/quillrun-transfer.ps1 examples/quillrun-transfer.xml \
  sql/mssql/client.sql sql/mssql/korpusdb.sql sql/mysql/client.sql sql/mysql/demo.sql \
  sql/mysql/korpusdb.sql sql/oracle/client.sql sql/oracle/korpusdb.sql | sort)
found=$(cd "$top" && find . -type f | sed 's|^\./||' | sort)
[ "$found" = "$expected" ] || fail "the package holds$(diff <(echo "$expected") <(echo "$found") | sed -n 's/^[<>]/ &/p' | tr '\n' ' ') (< missing, > not expected)"
cmp -s "$top/examples/quillrun-transfer.ps1" packaging/windows/quillrun-transfer.ps1 ||
  fail "the wrapper in the package is not packaging/windows/quillrun-transfer.ps1"

# The programs run from the unpacked folder, on Windows' own DLLs alone.
for program in quillrun quillrun-config; do
  shown=$(cd "$top/bin" && scripts_wine="$source_dir/scripts/wine.sh" &&
          "$scripts_wine" run "$out/wine" "$program.exe" --version | tr -d '\r')
  [ "$shown" = "$program $version" ] || fail "$program.exe --version printed '$shown'"
  dlls=$(x86_64-w64-mingw32-objdump -p "$top/bin/$program.exe" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
  case $dlls in
    *LIBSTDC*|*LIBGCC*|*WINPTHREAD*) fail "$program.exe needs a DLL of the compiler: $dlls" ;;
  esac
done

# The task file: UTF-16 with its byte-order mark, well-formed, and what it starts.
task=$top/examples/quillrun-transfer.xml
[ "$(head -c 2 "$task" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "the task file does not begin with UTF-16's byte-order mark"
xmllint --noout "$task" || fail "the task file is no well-formed XML"
query() { xmllint --xpath "string(//*[local-name()='$1'])" "$task"; }
[ "$(query Interval)" = PT5M ] || fail "the task does not repeat every five minutes: $(query Interval)"
[ "$(query LogonType)" = Password ] || fail "the task does not run as an account with its password: $(query LogonType)"
[ "$(query RunLevel)" = LeastPrivilege ] || fail "the task runs with more than the account's least rights"
[ "$(query MultipleInstancesPolicy)" = IgnoreNew ] || fail "the task may start while its last run goes on"
case $(query Arguments) in
  *"-File \"C:\\Program Files\\quillrun\\quillrun-transfer.ps1\" quillrun.cfg bookings.txt persons.txt done") ;;
  *) fail "the task does not start the wrapper with CONFIG SOURCE TARGET DONE_DIR: $(query Arguments)" ;;
esac
case $(query WorkingDirectory) in
  *\\*\\*\\*) ;;
  *) fail "the task's working folder is not two levels below an installation folder: $(query WorkingDirectory)" ;;
esac

# The wrapper's PowerShell parses: every node of tree-sitter's parse is free of errors. Where the
# parser cannot be had or does not run (no npm registry, a Node.js it does not run on), the
# check says so on a SKIPPED line; a parse that finds a fault fails.
syntax=$out/powershell-syntax
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "package-windows: SKIPPED: no node and npm here (apt-get install nodejs npm); the wrapper's" \
       "syntax is not checked"
elif [ ! -d "$syntax/node_modules/tree-sitter-powershell" ] &&
     ! (mkdir -p "$syntax" && cd "$syntax" && npm install --no-save --ignore-scripts --no-audit --no-fund \
          --loglevel=error web-tree-sitter@0.25.10 tree-sitter-powershell@0.26.4 >/dev/null); then
  echo "package-windows: SKIPPED: the PowerShell grammar could not be installed from the npm registry;" \
       "the wrapper's syntax is not checked"
else
  cp packaging/windows/powershell_syntax.cjs "$syntax/"
  rc=0
  node "$syntax/powershell_syntax.cjs" packaging/windows/quillrun-transfer.ps1 || rc=$?
  case $rc in
    0) echo "package-windows: the wrapper parses as PowerShell" ;;
    1) fail "the wrapper's PowerShell does not parse" ;;
    *) echo "package-windows: SKIPPED: the PowerShell parser did not run (node $(node --version), exit $rc);" \
            "the wrapper's syntax is not checked" ;;
  esac
fi

[ $failed = 0 ] && echo "package-windows: the package holds what it should, its programs run, its task file is right"
exit $failed
