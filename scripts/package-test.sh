#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree with cpack, unpacks it into a
# temporary root and runs both programs from there, as an operator gets them from the .deb:
# package fields and contents, the programs' start-up, a configuration written and read back
# by the installed tool, a run of the installed program on it, the manual pages; lintian on the
# package, Debian's hardening flags in a Release build, its copyright file and changelog, the
# maintainer given when configuring; the examples for scheduled runs (systemd units, cron
# line, the wrapper acting on each exit code, refusing an installation its user cannot write,
# cutting a failing run's output).
#
#   scripts/package-test.sh BUILD_DIR [WORK_DIR]     (WORK_DIR default: BUILD_DIR/package-test;
#                                                     emptied first; the .deb stays in WORK_DIR/out)
# CPACK and CMAKE name the cpack and cmake to use (default: those on the PATH). Needs lintian
# (scripts/install-deps.sh); systemd-analyze and groff are used when the system has them, and
# a check left out for want of one says so on a line "package-test: SKIPPED: ...". Exit 0 when
# every check that ran passes.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then echo "usage: package-test.sh BUILD_DIR [WORK_DIR]" >&2; exit 2; fi
build=$(realpath "$1")
work=$(realpath -m "${2:-$build/package-test}")
cpack=${CPACK:-cpack}
cmake=${CMAKE:-cmake}
sources=$(realpath "$(dirname "$0")/..")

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
            usr/share/quillrun/sql/{mysql,oracle,mssql}/{korpusdb,client}.sql \
            usr/share/doc/quillrun/{copyright,changelog.Debian.gz} \
            usr/share/doc/quillrun/examples/{quillrun-transfer{,.service,.timer,.cron},bookings-sample.txt}; do
  grep -qE "^-rw-r--r-- .* \./$path\$" "$work/contents" || fail "no readable file ./$path"
done
# Every table script that a shipped one refers to (sql/DIALECT/NAME.sql) is shipped beside it.
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - --wildcards './usr/share/quillrun/sql/*.sql' \
  | grep -oE 'sql/[a-z]+/[a-z0-9-]+\.sql' | sort -u >"$work/sql-references"
while read -r reference; do
  grep -qxF "./usr/share/quillrun/$reference" "$work/paths" || fail "a shipped table script refers to $reference, which is not shipped"
done <"$work/sql-references"

# ---- lintian, copyright, changelog, maintainer ----------------------------------------------
# Any error or warning fails; the one override the package carries says why on its line.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 \
   || grep -E '^[EW]: ' "$work/lintian.log"; then
  cat "$work/lintian.log" >&2
  fail "lintian reports errors or warnings (above)"
fi
note "lintian: no errors, no warnings"

# Debian's hardening flags in the build that operators install: lintian's informational tags
# name a program without them (hardening-no-fortify-functions, hardening-no-bindnow, ...).
# A Debug or sanitized tree is no such build (fortify needs optimisation and is left out
# next to the sanitizers), so the sources are then built once more as the README's
# "Installing" says, and that package is checked.
hardened_deb=$deb
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
sanitized=$(sed -n 's/^QUILLRUN_SANITIZE:BOOL=//p' "$build/CMakeCache.txt")
if [ "$build_type" = Debug ] || [ "$sanitized" = ON ]; then
  release=$work/release
  "$cmake" -S "$sources" -B "$release/build" -DCMAKE_BUILD_TYPE=Release -DQUILLRUN_TESTS=OFF \
           >"$work/release.log" 2>&1 \
    && "$cmake" --build "$release/build" -j "$(nproc)" >>"$work/release.log" 2>&1 \
    && (cd "$release" && "$cpack" -G DEB --config "$release/build/CPackConfig.cmake" -B "$release/out") \
         >>"$work/release.log" 2>&1 \
    || { tail -n 30 "$work/release.log" >&2; fail "building the Release package in $release"; }
  hardened_deb=$(echo "$release"/out/*.deb)
  note "$build is a ${build_type:-default} build (sanitized: ${sanitized:-OFF}): hardening checked on a Release package built in $release"
fi
lintian -I "$hardened_deb" >"$work/lintian-info.log" 2>&1 || true
if grep -E ' hardening-' "$work/lintian-info.log"; then
  fail "the programs lack Debian's hardening flags (above; lintian -I $hardened_deb)"
fi
note "lintian -I: no hardening tag"

maintainer=$(sed -n 's/^QUILLRUN_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)', configured '$maintainer'"
version=$(field Version)
changelog=$work/changelog
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/quillrun/changelog.Debian.gz >"$changelog.gz"
# gzip -9n: maximum compression (XFL 2), no file name (FLG 0) and no time stamp (MTIME 0).
header=$(od -An -tx1 -N10 "$changelog.gz" | tr -d ' \n')
[[ $header == 1f8b08000000000002* ]] || fail "changelog.Debian.gz is not written by gzip -9n: header $header"
gzip -dc "$changelog.gz" >"$changelog"
head -n1 "$changelog" | grep -qE "^quillrun \($version\) [a-z-]+; urgency=[a-z]+\$" \
  || fail "the changelog's latest entry is not for version $version: $(head -n1 "$changelog")"
grep -m1 '^ -- ' "$changelog" | grep -qF " -- $maintainer  " \
  || fail "the changelog's latest entry is not signed by $maintainer: $(grep -m1 '^ -- ' "$changelog")"
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/quillrun/copyright)
for line in 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
            'Files: *' 'Copyright: 2026 the quillrun authors' ' All rights reserved.'; do
  grep -qxF -- "$line" <<<"$copyright" || fail "the copyright file lacks the line '$line'"
done

# The maintainer is given when configuring; a value lintian would refuse stops the configuration.
configured=$work/configured
"$cmake" -S "$sources" -B "$configured/good" -DQUILLRUN_TESTS=OFF \
         "-DQUILLRUN_MAINTAINER=Erika Muster <erika.muster@personnel.example.com>" >"$work/cmake.log" 2>&1 \
  || { cat "$work/cmake.log" >&2; fail "configuring with a maintainer"; }
grep -qF 'set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Erika Muster <erika.muster@personnel.example.com>")' \
  "$configured/good/CPackConfig.cmake" || fail "-DQUILLRUN_MAINTAINER does not reach the package"
grep -qF ' -- Erika Muster <erika.muster@personnel.example.com>  ' "$configured/good/packaging/changelog.Debian" \
  || fail "-DQUILLRUN_MAINTAINER does not sign the changelog"
for bad in 'quillrun@example.org' 'Erika Muster <erika@localhost>' 'root <root@personnel.example.com>'; do
  if "$cmake" -S "$sources" -B "$configured/bad" -DQUILLRUN_TESTS=OFF "-DQUILLRUN_MAINTAINER=$bad" \
       >"$work/cmake.log" 2>&1; then
    fail "configuring with the maintainer '$bad' succeeds"
  fi
  grep -qF "QUILLRUN_MAINTAINER is '$bad'" "$work/cmake.log" || { cat "$work/cmake.log" >&2; fail "no message on '$bad'"; }
  rm -rf "$configured/bad"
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
out=$("$bin/quillrun" a.cfg source.txt 2>"$work/stderr")
rc=$?
set -e
if [ "$rc" != 255 ] || [ "$out" != Parameterfehler ]; then
  fail "quillrun with two arguments: exit $rc, output '$out'"
fi
# Standard output stays exactly "Parameterfehler"; the reason goes to standard error.
grep -q '^quillrun: Parameterfehler' "$work/stderr" || fail "quillrun with two arguments says nothing on standard error"
rm -f "$work/stderr"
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
    note "SKIPPED: groff is not installed: $page.1.gz is not rendered"
  fi
done

# ---- examples for scheduled runs ----------------------------------------------------------
# The wrapper as an operator installs it, in a working directory two levels below an
# installation directory that has Parvelion_php/log.
examples=$root/usr/share/doc/quillrun/examples
wrapper=$work/sbin/quillrun-transfer
install -D -m 755 "$examples/quillrun-transfer" "$wrapper"
installation=$work/installation
mkdir -p "$installation/Parvelion_php/log" "$installation/terminal/import"
cd "$installation/terminal/import"
cp "$config" quillrun.cfg

# A stand-in for quillrun that records where and how it was started, prints a line (or
# STUB_LINES numbered lines) and ends with STUB_EXIT.
stub=$work/stub-quillrun
calls=$work/stub-calls
cat >"$stub" <<'STUB'
#!/bin/sh
{ pwd; printf '%s\n' "$@"; } >"$STUB_CALLS"
if [ -z "${STUB_LINES:-}" ]; then
  echo "console line of the run"
else
  seq -f "console line %g" "$STUB_LINES"
fi
exit "$STUB_EXIT"
STUB
chmod 755 "$stub"
transfer() {  # EXIT_OF_STUB: runs the wrapper with the stand-in; sets rc and out
  rm -f "$calls"
  set +e
  out=$(QUILLRUN=$stub STUB_CALLS=$calls STUB_EXIT=$1 "$wrapper" quillrun.cfg "$PWD/bookings.txt" persons.txt done 2>&1)
  rc=$?
  set -e
}

# quillrun's exit code, the wrapper's, and whether the source file stays for the next start.
while read -r code expected stays; do
  rm -rf done
  echo "booking line" >bookings.txt
  echo "person of run $code" >persons.txt
  transfer "$code"
  [ "$rc" = "$expected" ] || fail "wrapper after quillrun's $code: exit $rc, expected $expected; output: $out"
  [ "$(cat "$calls")" = "$PWD
quillrun.cfg
$PWD/bookings.txt
persons.txt" ] || fail "wrapper started quillrun as: $(cat "$calls")"
  if [ "$stays" = yes ]; then
    [ -f bookings.txt ] && [ -z "$(ls -A done)" ] || fail "wrapper after quillrun's $code: the source file did not stay"
    grep -qF "console line of the run" <<<"$out" || [ "$code" = 95 ] \
      || fail "wrapper after quillrun's $code does not show quillrun's output: $out"
  else
    [ ! -e bookings.txt ] || fail "wrapper after quillrun's $code left the source file"
    moved=(done/bookings.txt.*)
    [[ ${moved[0]} =~ ^done/bookings\.txt\.[0-9]{14}$ ]] && [ "$(cat "${moved[0]}")" = "booking line" ] \
      || fail "wrapper after quillrun's $code: done/ holds ${moved[*]}"
    [ "$(cat "done/persons.txt.${moved[0]##*.}")" = "person of run $code" ] && [ -f persons.txt ] \
      || fail "wrapper after quillrun's $code: no copy of the target file beside the source in done/"
  fi
  if [ "$code" = 0 ] || [ "$code" = 95 ]; then
    [ -z "$out" ] || fail "wrapper after quillrun's $code prints: $out"
  fi
done <<'CASES'
0 0 no
94 94 yes
95 0 yes
91 91 yes
92 92 yes
93 93 yes
96 96 yes
255 255 yes
CASES

# A failing run's output is cut to its last 50 lines, after one line with the number left
# out: lines, then how many of them the wrapper leaves out.
while read -r lines left; do
  echo "booking line" >bookings.txt
  export STUB_LINES=$lines
  transfer 94
  unset STUB_LINES
  expected=
  [ "$left" = 0 ] || expected="quillrun-transfer: $left of the $lines lines of quillrun's output left out, the last 50 follow
"
  expected+=$(seq -f "console line %g" $((left + 1)) "$lines")
  expected+="
quillrun-transfer: exit 94: the run stopped at a line (see ../../Parvelion_php/log/QuillrunLog.txt); $PWD/bookings.txt stays and is run again at the next start"
  [ "$out" = "$expected" ] || fail "wrapper after $lines lines of output printed:
$out"
done <<'CASES'
50 0
51 1
2000 1950
CASES

# Two files transferred one after the other (often within the same second) are both kept.
rm -rf done
for line in first second; do
  echo "$line booking line" >bookings.txt
  transfer 0
done
[ "$rc" = 0 ] && [ "$(cat done/bookings.txt.* | sort | tr '\n' ' ')" = "first booking line second booking line " ] \
  && [ "$(ls done | grep -c '^persons\.txt\.')" = 2 ] || fail "two transfers: exit $rc, done/ holds $(ls done)"

# Nothing to do without a source file, or while another wrapper runs here; and nothing is
# started outside a working directory two levels below the installation directory.
transfer 0
[ "$rc" = 0 ] && [ ! -e "$calls" ] || fail "wrapper without a source file: exit $rc, quillrun started"
echo "booking line" >bookings.txt
set +e
out=$(flock -n quillrun-transfer.lock \
        env QUILLRUN="$stub" STUB_CALLS="$calls" STUB_EXIT=0 "$wrapper" quillrun.cfg bookings.txt persons.txt done 2>&1)
rc=$?
set -e
[ "$rc" = 0 ] && [ ! -e "$calls" ] && [ -f bookings.txt ] || fail "wrapper while another one runs: exit $rc, output: $out"
rm -rf done && touch done
transfer 0
[ "$rc" = 2 ] && [ ! -e "$calls" ] && [ -f bookings.txt ] || fail "wrapper with a file as DONE_DIR: exit $rc, output: $out"
rm done
mkdir -p "$work/elsewhere" && cd "$work/elsewhere"
transfer 0
[ "$rc" = 2 ] && [ ! -e "$calls" ] && [[ $out == *"no ../../Parvelion_php/log"* ]] \
  || fail "wrapper outside an installation: exit $rc, output: $out"

# An installation the wrapper's user cannot write into: it refuses with 2 and one line, starts
# no quillrun and leaves SOURCE. Root may write anywhere, so as root these run as nobody, in a
# tree under /tmp that nobody can reach; "none" is the control that everything else lets it go
# through. Case, what is taken away, the refusal's text.
tester=()
if [ "$(id -u)" = 0 ]; then tester=(runuser -u nobody --); fi
# Not where other users cannot run programs at all (a root directory of mode 0700).
if [ ${#tester[@]} -gt 0 ] && ! runuser -u nobody -- true 2>/dev/null; then
  note "SKIPPED: nobody cannot run programs here (/ has mode $(stat -c %a /)): the wrapper's refusals of an installation its user cannot write are not tried"
else
  shared=$(mktemp -d /tmp/quillrun-package-test.XXXXXX)
  trap 'rm -rf "$shared"' EXIT
  chmod 755 "$shared"
  install -m 755 "$wrapper" "$stub" "$shared/"
  while read -r case text; do
    rm -rf "$shared/inst"
    mkdir -p "$shared/inst/Parvelion_php/log" "$shared/inst/terminal/import"
    echo "booking line" >"$shared/inst/terminal/import/bookings.txt"
    touch "$shared/inst/terminal/import/persons.txt"
    touch "$shared/inst/Parvelion_php/log/QuillrunLog.txt" "$shared/inst/Parvelion_php/log/Quillrun-bookings.txt-0f.journal"
    if [ ${#tester[@]} -gt 0 ]; then chown -R nobody: "$shared/inst"; fi
    quillrun=$shared/stub-quillrun
    case $case in
      log-directory) chmod 555 "$shared/inst/Parvelion_php/log" ;;
      log-file)      chmod 444 "$shared/inst/Parvelion_php/log/QuillrunLog.txt" ;;
      journal)       chmod 444 "$shared/inst/Parvelion_php/log/Quillrun-bookings.txt-0f.journal" ;;
      working-directory) chmod 555 "$shared/inst/terminal/import" ;;
      lock)          touch "$shared/inst/terminal/import/quillrun-transfer.lock"
                     chmod 444 "$shared/inst/terminal/import/quillrun-transfer.lock" ;;
      program)       quillrun=quillrun-not-installed ;;
    esac
    set +e
    out=$(cd "$shared/inst/terminal/import" \
          && QUILLRUN=$quillrun STUB_CALLS=$shared/inst/calls STUB_EXIT=0 \
             "${tester[@]}" "$shared/quillrun-transfer" quillrun.cfg bookings.txt persons.txt done 2>&1)
    rc=$?
    set -e
    if [ "$case" = none ]; then
      [ "$rc" = 0 ] && [ -e "$shared/inst/calls" ] && [ ! -e "$shared/inst/terminal/import/bookings.txt" ] \
        || fail "wrapper in an installation its user can write: exit $rc, output: $out"
      continue
    fi
    [ "$rc" = 2 ] && [ ! -e "$shared/inst/calls" ] && [ -f "$shared/inst/terminal/import/bookings.txt" ] \
      && [ "$(wc -l <<<"$out")" = 1 ] && [[ $out == "quillrun-transfer: "*"$text"* ]] \
      || fail "wrapper without a writable $case: exit $rc, output: $out"
  done <<'CASES'
none
log-directory Parvelion_php/log is not writable for
log-file Parvelion_php/log/QuillrunLog.txt is not writable for
journal Parvelion_php/log/Quillrun-bookings.txt-0f.journal is not writable for
working-directory cannot write quillrun-transfer.lock in
lock cannot write quillrun-transfer.lock in
program quillrun-not-installed is not found on the PATH
CASES
fi
cd "$installation/terminal/import"

# The installed quillrun, which finds no data source here: 93, the file stays, and the
# transfer log lands in the installation's Parvelion_php/log.
set +e
out=$(ODBCSYSINI=$work/run/odbc ODBCINI=$work/run/odbc/odbc.ini QUILLRUN=$bin/quillrun \
      "$wrapper" quillrun.cfg bookings.txt persons.txt done 2>&1)
rc=$?
set -e
[ "$rc" = 93 ] && [ -f bookings.txt ] && grep -qF "sqlState: IM002" <<<"$out" \
  || fail "wrapper with the installed quillrun: exit $rc, output: $out"
[ -s "$installation/Parvelion_php/log/QuillrunLog.txt" ] || fail "no transfer log in $installation/Parvelion_php/log"

# The cron line does what the service does: same user, working directory and command, and the
# same interval as the timer.
unit_value() { sed -n "s/^$2=//p" "$examples/$1"; }
cron_line=$(grep -vE '^(#|$|[A-Z_]+=)' "$examples/quillrun-transfer.cron")
read -r minute hour day month weekday user command <<<"$cron_line"
[ "$hour $day $month $weekday" = "* * * *" ] && [ "$minute" = "*/${minute#*/}" ] \
  || fail "the cron line's schedule is not every N minutes: $cron_line"
[ "$(unit_value quillrun-transfer.timer OnCalendar)" = "*:0/${minute#*/}" ] \
  || fail "the timer's OnCalendar=$(unit_value quillrun-transfer.timer OnCalendar) differs from the cron line's $minute"
[ "$user" = "$(unit_value quillrun-transfer.service User)" ] || fail "the cron line runs as $user, the service as another user"
[ "$command" = "cd $(unit_value quillrun-transfer.service WorkingDirectory) && $(unit_value quillrun-transfer.service ExecStart)" ] \
  || fail "the cron line's command differs from the service's: $command"
[[ $(unit_value quillrun-transfer.service WorkingDirectory) == /*/*/* ]] || fail "the service's working directory is not two levels deep"
# cron starts a job with PATH=/usr/bin:/bin; the file's own PATH reaches quillrun under either
# prefix, /usr/local/bin of `cmake --install` and /usr/bin of the package.
cron_path=$(sed -n 's/^PATH=//p' "$examples/quillrun-transfer.cron")
for dir in /usr/local/bin /usr/bin; do
  [[ :$cron_path: == *:$dir:* ]] || fail "the cron file's PATH '$cron_path' lacks $dir"
done

# systemd's own check of both units, the wrapper where the service expects it. Every message is
# a fault (an unknown key is only reported).
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$work/units"
  cp "$examples/quillrun-transfer.timer" "$work/units/"
  sed "s|/usr/local/sbin/quillrun-transfer|$wrapper|" "$examples/quillrun-transfer.service" >"$work/units/quillrun-transfer.service"
  # The units' Documentation= names a manual page of the package, looked up with man if it is there.
  manopt=--man=no
  if command -v man >/dev/null; then manopt=--man=yes; fi
  set +e
  out=$(MANPATH=$root/usr/share/man systemd-analyze verify "$manopt" "$work/units/quillrun-transfer.timer" "$work/units/quillrun-transfer.service" 2>&1)
  rc=$?
  set -e
  [ "$rc" = 0 ] && [ -z "$out" ] || fail "systemd-analyze verify: exit $rc:
$out"
  note "systemd-analyze verify: both units pass"
else
  note "SKIPPED: systemd-analyze is not installed (scripts/install-deps.sh installs systemd): the systemd units are not verified"
fi

note "all checks passed"
