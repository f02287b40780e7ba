#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree with cpack, unpacks it into a
# temporary root and runs both programs from there, as an operator gets them from the .deb:
# package fields and contents, the programs' start-up, a configuration written and read back
# by the installed tool, a run of the installed program on it, the manual pages.
#
#   scripts/package-test.sh BUILD_DIR [WORK_DIR]     (WORK_DIR default: BUILD_DIR/package-test;
#                                                     emptied first; the .deb stays in WORK_DIR/out)
# CPACK names the cpack to use (default: cpack on the PATH). Exit 0 when every check passes.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then echo "usage: package-test.sh BUILD_DIR [WORK_DIR]" >&2; exit 2; fi
build=$(realpath "$1")
work=$(realpath -m "${2:-$build/package-test}")
cpack=${CPACK:-cpack}

fail() { echo "package-test: FAILED: $*" >&2; exit 1; }
note() { echo "package-test: $*"; }

[ -f "$build/CPackConfig.cmake" ] || fail "$build has no CPackConfig.cmake (configure it first)"
rm -rf "$work"
mkdir -p "$work/out" "$work/root" "$work/run"

# ---- the package --------------------------------------------------------------------------
if ! (cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB"
fi
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one .deb in $work/out, found: ${debs[*]}"; fi
deb=${debs[0]}
note "built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillrun ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
# The package names of Depends, without versions (of alternatives "a | b" the first).
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (|].*//')
for library in libodbc2 libc6 libstdc++6; do
  grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done
note "Depends: $depends"

# Every entry belongs to root and lies under /usr; the files an operator needs are there.
dpkg-deb -c "$deb" >"$work/contents"
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$work/contents" \
  || fail "entries not owned by root/root (above)"
awk '{ print $6 }' "$work/contents" | sed 's|/$||' >"$work/paths"
if grep -vxE '\.|\./usr(/.*)?' "$work/paths"; then fail "entries outside /usr (above)"; fi
for path in usr/bin/quillrun usr/bin/quillrun-config; do
  grep -qE "^-rwxr-xr-x .* \./$path\$" "$work/contents" || fail "no executable ./$path"
done
for path in usr/share/man/man1/quillrun.1.gz usr/share/man/man1/quillrun-config.1.gz \
            usr/share/quillrun/quillrun.cfg.sample \
            usr/share/quillrun/sql/{mysql,oracle,mssql}/{korpusdb,client}.sql; do
  grep -qE "^-rw-r--r-- .* \./$path\$" "$work/contents" || fail "no readable file ./$path"
done

# ---- installed into a temporary root ------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
for program in quillrun quillrun-config; do
  # The build tree's run path must not travel into the package, and every library must resolve.
  if readelf -d "$bin/$program" | grep -E '\((RPATH|RUNPATH)\)'; then fail "$program keeps a run path"; fi
  if ldd "$bin/$program" | grep 'not found'; then fail "$program: libraries not found"; fi
done

cd "$work/run"
set +e
out=$("$bin/quillrun" a.cfg source.txt 2>&1)
rc=$?
set -e
if [ "$rc" != 255 ] || [ "$out" != Parameterfehler ]; then
  fail "quillrun with two arguments: exit $rc, output '$out'"
fi
[ -z "$(ls -A)" ] || fail "quillrun with two arguments left files: $(ls -A)"

out=$("$bin/quillrun-config" --help) || fail "quillrun-config --help exits $?"
[[ $out == "quillrun-config - "* ]] || fail "quillrun-config --help prints: ${out%%$'\n'*}"
out=$("$bin/quillrun" --help) || fail "quillrun --help exits $?"
[[ $out == "usage: quillrun CONFIG SOURCE TARGET [/D]"* ]] || fail "quillrun --help prints: ${out%%$'\n'*}"
# Both installed programs print the package's version (without its Debian revision).
version=$(field Version)
for program in quillrun quillrun-config; do
  out=$("$bin/$program" --version) || fail "$program --version exits $?"
  [ "$out" = "$program ${version%-*}" ] || fail "$program --version prints '$out'; the package is $version"
done
[ -z "$(ls -A)" ] || fail "--help or --version left files: $(ls -A)"

# A configuration written by the installed tool and read back by it, the password with a
# blank and a '#', the schema with a '_'.
config=$work/run/quillrun.cfg
password='s3cr#t pw'
set_value() { printf '%s\n' "$2" | "$bin/quillrun-config" set "$config" "$1" >/dev/null || fail "set $1"; }
set_value LOGIN operator
set_value PASS "$password"
set_value DB_SYSTEM ORACLE
set_value DATABASE personnel_test
set_value SCHEMA MANDANT_2
shown=$("$bin/quillrun-config" show "$config") || fail "show exits $?"
expected="LOGIN      operator
PASS       ********
DB_SYSTEM  ORACLE
DATABASE   personnel_test
SCHEMA     MANDANT_2"
[ "$shown" = "$expected" ] || fail "show printed:
$shown
expected:
$expected"
if grep -qF "$password" "$config"; then fail "the password stands in plain text in $config"; fi

# The shipped sample is readable as it stands.
shown=$("$bin/quillrun-config" show "$root/usr/share/quillrun/quillrun.cfg.sample") || fail "show sample exits $?"
expected="LOGIN      quillrun
PASS       (empty)
DB_SYSTEM  MYSQL
DATABASE   personnel
SCHEMA     MANDANT1"
[ "$shown" = "$expected" ] || fail "show of the sample printed:
$shown
expected:
$expected"

# The installed program reads that configuration and reaches the ODBC driver manager, which
# knows no data source here (empty ODBC configuration): connection failure, exit code 93.
mkdir odbc
: >odbc/odbcinst.ini
: >odbc/odbc.ini
: >source.txt
set +e
out=$(ODBCSYSINI=$PWD/odbc ODBCINI=$PWD/odbc/odbc.ini "$bin/quillrun" "$config" source.txt target.txt 2>&1)
rc=$?
set -e
[ "$rc" = 93 ] || fail "quillrun without a data source: exit $rc, output:
$out"
for line in "Database: personnel_test" "Schema: MANDANT_2 " "DbSystem: ORACLE " "sqlState: IM002"; do
  grep -qF -- "$line" <<<"$out" || fail "quillrun without a data source: no '$line' in:
$out"
done
if grep -qF -- "$password" <<<"$out"; then fail "quillrun printed the password"; fi
if [ ! -f target.txt ] || [ -s target.txt ]; then fail "target.txt is not an empty file"; fi

# ---- manual pages -------------------------------------------------------------------------
for page in quillrun quillrun-config; do
  file=$root/usr/share/man/man1/$page.1.gz
  gzip -t "$file" || fail "$page.1.gz is no gzip file"
  zcat "$file" | grep -q '^\.SH NAME' || fail "$page.1.gz has no NAME section"
  if command -v groff >/dev/null; then
    # -ww: every warning; a malformed macro or escape shows here.
    warnings=$(zcat "$file" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff fails on $page.1.gz"
    [ -z "$warnings" ] || fail "groff warns on $page.1.gz: $warnings"
  else
    note "groff is not installed: $page.1.gz not rendered"
  fi
done

note "all checks passed"
