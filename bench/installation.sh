# shellcheck shell=bash
# The generated installation (bench/generate.py) in a test bed's database: loading it, putting the
# tables a transfer run writes back into their state after loading, and reading those tables out.
# Sourced by bench/run.sh and scripts/kill-points.sh. Each function prints SQL for the caller to
# send with its own client (scripts/testbed.sh sql DIR); nothing here keeps state.
#
# The tables a run writes: per client schema Kps321Bch (bookings, also changed by day messages),
# Kps327Tag (day messages) and KPS382BVF (requests); in KORPUSDB Kps402Zpk (access), O2009BUCHPROT
# (events) and the start flag in KPS500JOB. Reset and dump below must name the same tables.

# installation_load_sql DATA SCHEMA...
# The tables of KORPUSDB and of every client schema, the generated rows of DATA (its load.sql,
# which reads the files with LOAD DATA LOCAL INFILE: send it with --local-infile=1), and copies of
# the tables a run changes in schema BENCHSEED, from which installation_reset_sql restores them.
installation_load_sql() {
  local data=$1 top s
  shift
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cat "$top/sql/mysql/korpusdb.sql"
  for s in "$@"; do sed "s/@SCHEMA@/$s/g" "$top/sql/mysql/client.sql"; done
  cat "$data/load.sql"
  echo "DROP DATABASE IF EXISTS BENCHSEED; CREATE DATABASE BENCHSEED;"
  for s in "$@"; do
    echo "CREATE TABLE BENCHSEED.${s}_Kps321Bch LIKE $s.Kps321Bch;"
    echo "INSERT INTO BENCHSEED.${s}_Kps321Bch SELECT * FROM $s.Kps321Bch;"
    echo "CREATE TABLE BENCHSEED.${s}_Kps327Tag LIKE $s.Kps327Tag;"
    echo "INSERT INTO BENCHSEED.${s}_Kps327Tag SELECT * FROM $s.Kps327Tag;"
  done
}

# installation_reset_sql SCHEMA...
# Puts every table a run writes back into its state after loading: the tables a run fills are
# emptied (TRUNCATE also resets their AUTO_INCREMENT) or refilled from the copy, the day records
# a day message changed get their message back, the job flag is cleared.
installation_reset_sql() {
  local s
  for s in "$@"; do
    echo "TRUNCATE TABLE $s.Kps321Bch;"
    echo "INSERT INTO $s.Kps321Bch SELECT * FROM BENCHSEED.${s}_Kps321Bch ORDER BY BchNum;"
    echo "TRUNCATE TABLE $s.KPS382BVF;"
    echo "UPDATE $s.Kps327Tag t JOIN BENCHSEED.${s}_Kps327Tag o ON o.TagPnr = t.TagPnr AND o.TagTag = t.TagTag"
    echo "   SET t.TagTgb = o.TagTgb WHERE NOT (t.TagTgb <=> o.TagTgb);"
  done
  echo "TRUNCATE TABLE KORPUSDB.Kps402Zpk;"
  echo "TRUNCATE TABLE KORPUSDB.O2009BUCHPROT;"
  echo "UPDATE KORPUSDB.KPS500JOB SET JOBPRM = '0';"
}

# installation_dump_sql SCHEMA...
# Every row of every table a run writes, one line each (send with -N -B), led by a table tag and
# the schema. Left out are the columns that differ between two runs of the same file: the
# generated row numbers (BchNum, BvfNum, ZpkNum, BPRNUM), the times of writing (BchDat, BchZpk,
# ZpkDat) and ZpkLfd, the running number 001..999 of the access rows of a transfer. Unsorted.
installation_dump_sql() {
  local s
  for s in "$@"; do
    echo "SELECT 'BCH', '$s', BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchTxt, BchSta, BchErf, BchTrm, BchKst FROM $s.Kps321Bch;"
    echo "SELECT 'TAG', '$s', TagPnr, TagTag, TagTgb FROM $s.Kps327Tag;"
    echo "SELECT 'BVF', '$s', BvfPnr, BvfVon, BvfBis, BvfUh1, BvfFc1, BvfGen, BvfKey, BvfDat, BvfErf, BvfBem FROM $s.KPS382BVF;"
  done
  echo "SELECT 'ZPK', ZpkTrm, ZpkLes, ZpkDtm, ZpkUhr, ZpkAsw, ZpkZus, ZpkFcd, ZpkMld, ZpkZko FROM KORPUSDB.Kps402Zpk;"
  echo "SELECT 'BPR', BPRTRM, BPRZLS, BPRAWV, BPRDAT, BPRDTE, BPRFCD, BPRERG, BPRVAR FROM KORPUSDB.O2009BUCHPROT;"
  echo "SELECT 'JOB', JOBDA1, JOBKE2, JOBPRM FROM KORPUSDB.KPS500JOB;"
}

# installation_digest_sql SCHEMA...
# One line (send with -N -B): for every table of installation_dump_sql, in its order, the number
# of rows and a sum of a checksum of each row over the same columns, joined by `/`. Two runs that
# left the same rows give the same line; a row written twice, left out or written with another
# value changes it. Cheaper than the dump itself, so it can follow every run of a benchmark.
installation_digest_sql() {
  installation_dump_sql "$@" | awk '
    {
      # SELECT <columns> FROM <table>;  (one statement a line, columns separated by ", ")
      line = $0
      sub(/^SELECT /, "", line)
      sub(/;$/, "", line)
      at = index(line, " FROM ")
      n = split(substr(line, 1, at - 1), column, ", ")
      row = ""
      for (i = 1; i <= n; i++) row = row (i > 1 ? ", " : "") "IFNULL(" column[i] ", 0x1e)"
      part[++parts] = "(SELECT CONCAT(COUNT(*), \":\", COALESCE(SUM(CRC32(CONCAT_WS(0x1f, " row "))), 0)) FROM " substr(line, at + 6) ")"
    }
    END {
      printf "SELECT CONCAT_WS(\"/\""
      for (i = 1; i <= parts; i++) printf ",\n  %s", part[i]
      print ");"
    }'
}
