#!/usr/bin/env bash
# The demonstration: installs what is missing, builds quillrun, starts a private MariaDB server
# with a demonstration installation (system schema KORPUSDB, clients MANDANT1 and MANDANT2),
# writes an encrypted configuration file with quillrun-config, runs one transfer of a sample
# booking file and shows the console output, the transfer log, the target file and the rows.
#
#   scripts/demo.sh            the server keeps running afterwards; stop it with
#                              scripts/testbed.sh stop build/demo-testbed
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build
testbed=$build/demo-testbed

scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLRUN_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quillrun quillrun-config

scripts/testbed.sh start "$testbed" >/dev/null
# shellcheck disable=SC1091
. "$testbed/testbed.env"
export ODBCSYSINI ODBCINI

{
  cat sql/mysql/korpusdb.sql
  for client in MANDANT1 MANDANT2; do
    sed "s/@SCHEMA@/$client/g" sql/mysql/client.sql
  done
  cat sql/mysql/demo.sql
} | scripts/testbed.sh sql "$testbed"

# The program runs two levels below the installation directory, whose log/ folder takes the
# transfer log: demo-run/Parvelion_php/log and demo-run/terminal/import.
demo=$build/demo-run
rm -rf "$demo"
mkdir -p "$demo/Parvelion_php/log" "$demo/terminal/import"
cd "$demo/terminal/import"

config=quillrun.cfg
echo quillrun      | "$build/quillrun-config" set $config LOGIN
echo quillrun-test | "$build/quillrun-config" set $config PASS
echo MYSQL         | "$build/quillrun-config" set $config DB_SYSTEM
echo quillrun_mysql | "$build/quillrun-config" set $config DATABASE
echo MANDANT1      | "$build/quillrun-config" set $config SCHEMA

today=$(date +%Y%m%d)
leave_from=$(date -d '+14 days' +%Y%m%d)
leave_to=$(date -d '+18 days' +%Y%m%d)
# Fields: badge, -, date, time, -, terminal, reader, function code, cost centre, -,
# time part, access part, result / code tail, code head, -, record type, request data.
cat > bookings.txt <<LINES
1001,,$today,073000,,T01,1,001,,,1,1,,,,40p,
1002,,$today,074500,,T01,1,001,4711,,1,,,,,40p,
1001,,$today,073000,,T01,1,001,,,1,,,,,40p,
1001,,$today,120000,,T01,1,011,,,1,,,,,40p,
1003,,$today,080000,,T01,2,001,,,1,,,,,40p,
9999,,$today,080500,,T01,2,001,,,1,,,,,40p,
1002,,$today,081000,,T02,1,K01,,,1,,,,,40p,
1002,,$today,081500,,T02,1,U01,,,1,,,,,40p,
1001,,$today,100000,,T01,1,050,5555,,,,,,,50p,
1001,,$today,100500,,T02,2,,,,,,34,12,,62p,
2001,,$today,090500,,T02,1,007,,,,,205,,,dta,
2001,,$today,091000,,T02,1,U01,,,,,100,,,dta,$leave_from-$leave_to
1001,,$today,160000,,T01,1,002,,,1,U,,,,40p,
1,2,3
LINES

show() { printf '\n===== %s =====\n' "$1"; }
show "quillrun $config bookings.txt persons.txt /D   (console, Windows-1252 shown as UTF-8)"
set +e
"$build/quillrun" $config bookings.txt persons.txt /D > console.txt
rc=$?
set -e
iconv -f WINDOWS-1252 -t UTF-8 console.txt 2>/dev/null || cat console.txt
show "exit code"
echo "$rc"
show "transfer log ($demo/Parvelion_php/log/QuillrunLog.txt, Windows-1252)"
iconv -f WINDOWS-1252 -t UTF-8 ../../Parvelion_php/log/QuillrunLog.txt 2>/dev/null || cat ../../Parvelion_php/log/QuillrunLog.txt
show "target file persons.txt"
cat persons.txt
show "rows written"
"$top/scripts/testbed.sh" sql "$testbed" -t <<'SQL'
SELECT BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst, BchTrm, BchErf, BchZpk FROM MANDANT1.Kps321Bch ORDER BY BchPnr, BchUhr;
SELECT TagPnr, TagTag, TagTgb FROM MANDANT1.Kps327Tag WHERE TagTgb IS NOT NULL;
SELECT ZpkTrm, ZpkLes, ZpkDtm, ZpkUhr, ZpkAsw, ZpkZus, ZpkLfd, ZpkZko FROM KORPUSDB.Kps402Zpk ORDER BY ZpkLfd;
SELECT BPRTRM, BPRZLS, BPRAWV, BPRDAT, BPRFCD, BPRERG FROM KORPUSDB.O2009BUCHPROT;
SELECT BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1, BvfGen, BvfKey, BvfDat, BvfErf, BvfBem FROM MANDANT2.KPS382BVF;
SELECT JOBKE2, JOBPRM FROM KORPUSDB.KPS500JOB;
SQL
echo
echo "The server keeps running: scripts/testbed.sh stop build/demo-testbed"
