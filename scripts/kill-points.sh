#!/usr/bin/env bash
# Faults at kill points on a large booking file: after every fault and reruns until exit code 0,
# every table a run writes must equal one clean run of the same file, no row lost, none doubled,
# and the target file must hold the same lines.
#
#   scripts/kill-points.sh [--lines N] [--points K]
#
#   --lines N    lines of the generated booking file (default 20000)
#   --points K   kill points of the kinds program and server each (default 20, at least 10);
#                overlap and pause get K/5 each (at least 2)
#
# It builds quillrun (Release, build-kill/), starts a private MariaDB server of its own
# (build-kill/kill-testbed, never the system service; stopped at the end), generates an
# installation and a booking file with bench/generate.py, loads it (bench/installation.sh), times
# one clean run and keeps its dump (every table a run writes, bench/installation.sh, sorted) and
# its target file. A second clean run is the control of the comparison. Then, from the reset
# state for each point:
#   program   SIGKILL to quillrun: a few very early, evenly over the clean run's duration, and by
#             progress at a commit (the moment the journal records it) near the middle and the
#             end, at the last commit and after it
#   server    SIGKILL to the server and a start right away (a few early, evenly, at commits as
#             above), and for a few points only after 40 s, when the run has given up with 94
#   overlap   a second quillrun on the same file in the same directory while the first runs: it
#             must exit 95 at once and connect to nothing; the first must still end with 0
#   pause     SIGSTOP to quillrun, the server shut down and started again, SIGCONT
# and after a fault reruns until exit 0 (at most 5). It dumps, compares with the clean dump as
# multisets (rows lost, rows doubled), compares the target file (lines lost and doubled, and
# whether it is byte-identical) and reads the transfer log for lost and restored connections,
# groups booked again and the line a rerun resumed at. At the end it prints the table and the
# totals per kind.
#
# Exit code 0 when no point lost or doubled a row or a target line, every point reached exit 0
# and every overlap run was refused; 1 otherwise; 2 for a wrong argument.
# Results: build-kill/kill-work/results-<time>/ (points.tsv, report.md; per point in points/ the
# console output, the transfer log, the journal left by the fault and the differences).
# Duration for the defaults on 2 shared cores: about 15 to 25 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build-kill
testbed=$build/kill-testbed
work=$build/kill-work
helper=$top/scripts/kill-points.py

lines=20000
points=20
usage() { sed -n '5,9p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --lines) [ $# -ge 2 ] || usage; lines=$2; shift 2 ;;
    --points) [ $# -ge 2 ] || usage; points=$2; shift 2 ;;
    -h|--help) usage ;;
    *) echo "kill-points: unknown argument $1" >&2; usage ;;
  esac
done
case $lines in ''|*[!0-9]*) usage ;; esac
case $points in ''|*[!0-9]*) usage ;; esac
[ "$lines" -ge 1000 ] || { echo "kill-points: --lines must be at least 1000" >&2; exit 2; }
[ "$points" -ge 10 ] || points=10

readonly MAX_RERUNS=5
readonly LATE_RESTART=40      # seconds without a server: longer than quillrun tries to connect again
started=$(date +%s)

say() { printf '[kill %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }
now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# ---------------------------------------------------------------------------------------------
# Build, server, installation

mkdir -p "$build" "$work"
say "building quillrun (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLRUN_TESTS=OFF >"$work/cmake.log"
cmake --build "$build" -j 2 --target quillrun quillrun-config >"$work/build.log"

quillrun_pid=""     # the quillrun process running in the background, if any
cleanup() {
  if [ -n "$quillrun_pid" ] && kill -0 "$quillrun_pid" 2>/dev/null; then
    kill -CONT "$quillrun_pid" 2>/dev/null || true
    kill -KILL "$quillrun_pid" 2>/dev/null || true
    wait "$quillrun_pid" 2>/dev/null || true
  fi
  scripts/testbed.sh stop "$testbed" >&2 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM
scripts/testbed.sh start "$testbed" >&2
# shellcheck disable=SC1091
. "$testbed/testbed.env"
export ODBCSYSINI ODBCINI
port=$(cat "$testbed/port")

sql() { scripts/testbed.sh sql "$testbed" "$@"; }
value() { sql -N -B -e "$1"; }
server_pid() { tr -dc '0-9' <"$testbed/mysqld.pid"; }
# True while process pid runs (not ended, not a zombie waiting to be reaped).
running() {
  case $(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) in Z|'') return 1 ;; *) return 0 ;; esac
}
# Waits until the killed server pid is gone and its port takes no more connections. Its main
# thread shows as a zombie while the other threads still end, with the port still open.
await_end() {
  local i
  for ((i = 0; i < 400; i++)); do
    if [ ! -e "/proc/$1" ] && ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  return 1
}
start_server() {
  scripts/testbed.sh start "$testbed" >>"$work/server.log" 2>&1
  # The ODBC data source names the port; a start on another port would strand the run.
  if [ "$(cat "$testbed/port")" != "$port" ]; then
    echo "kill-points: the server came back on port $(cat "$testbed/port") instead of $port" >&2
    exit 1
  fi
}

# shellcheck source=bench/installation.sh
. bench/installation.sh
today=$(date +%Y%m%d)
data=$work/data-$lines
stamp="$(sha1sum bench/generate.py | cut -c1-12) $lines $today"
if [ ! -f "$data/stamp" ] || [ "$(cat "$data/stamp")" != "$stamp" ]; then
  say "generating $lines lines into $data"
  rm -rf "$data"
  /usr/bin/python3 bench/generate.py --lines "$lines" --out "$data" --today "$today" >/dev/null
  echo "$stamp" >"$data/stamp"
fi
mapfile -t schemas <"$data/schemas.txt"
say "loading the installation"
installation_load_sql "$data" "${schemas[@]}" | sql --local-infile=1
source_file=$data/bookings.txt
source_lines=$(wc -l <"$source_file")
end_line=$((source_lines + 1))     # the journal's line after the last one

# The working directory is two levels below the installation directory, whose
# Parvelion_php/log holds the transfer log and the journal.
run=$work/run
import=$run/terminal/import
log_dir=$run/Parvelion_php/log
rm -rf "$run"
mkdir -p "$log_dir" "$import"
for kv in LOGIN=quillrun PASS=quillrun-test DB_SYSTEM=MYSQL DATABASE=quillrun_mysql SCHEMA="${schemas[0]}"; do
  echo "${kv#*=}" | "$build/quillrun-config" set "$import/kill.cfg" "${kv%%=*}" >/dev/null
done
quillrun=("$build/quillrun" kill.cfg "$source_file" persons.txt)

results=$work/results-$(date +%Y%m%d-%H%M%S)
mkdir -p "$results/points"
: >"$results/points.tsv"

dump() { installation_dump_sql "${schemas[@]}" | sql -N -B | LC_ALL=C sort; }

# ---------------------------------------------------------------------------------------------
# One point: state, runs, comparison

# What the current point found; filled by the steps below, written by finish_point.
kind="" point="" line="" first="" reruns="" notes="" failed="" dir="" console=""
point_number=0

# Starts a point: the database back to its state after loading, no log, no journal, no target.
begin_point() {
  kind=$1 point=$2 line="" first="" reruns="" notes="" failed=""
  point_number=$((point_number + 1))
  dir=$results/points/$(printf '%02d' "$point_number")-$kind
  mkdir -p "$dir"
  console=$dir/console.txt
  installation_reset_sql "${schemas[@]}" | sql
  rm -f "$log_dir"/* "$import/persons.txt"
  point_started=$(now)
  say "#$point_number $kind $point"
}

note() { notes=${notes:+$notes; }$*; }
fail() { failed=${failed:+$failed; }$*; }

# Starts quillrun in the background; its pid is quillrun_pid (the subshell becomes quillrun).
start_quillrun() {
  echo "--- first run" >>"$console"
  (cd "$import" && exec "${quillrun[@]}" >>"$console" 2>&1) &
  quillrun_pid=$!
}

# Waits for the background quillrun; its exit code goes to first ("kill" for a SIGKILL).
await_quillrun() {
  local rc=0
  # (The redirection keeps the shell's "Killed" notice off the terminal.)
  { wait "$quillrun_pid" || rc=$?; } 2>/dev/null
  quillrun_pid=""
  if [ "$rc" = 137 ]; then first="kill"; else first=$rc; fi
}

# Keeps the journal the fault left and says what it records.
keep_journal() {
  local state
  cp "$log_dir"/Quillrun-*.journal "$dir/" 2>/dev/null || true
  state=$(/usr/bin/python3 "$helper" journal "$log_dir")
  journal_committed=${state% *}
  journal_in_doubt=${state#* }
}

# Runs quillrun again until it exits 0, at most MAX_RERUNS times; reruns lists the exit codes.
rerun_until_done() {
  local i rc
  for ((i = 1; i <= MAX_RERUNS; i++)); do
    echo "--- rerun $i" >>"$console"
    rc=0
    (cd "$import" && "${quillrun[@]}" >>"$console" 2>&1) || rc=$?
    reruns=${reruns:+$reruns,}$rc
    [ "$rc" = 0 ] && return 0
  done
  fail "no exit 0 after $MAX_RERUNS reruns"
}

# Counts lines of the transfer log matching a pattern (bytes; the log is Windows-1252).
log_count() {
  local n
  n=$(LC_ALL=C grep -a -c -- "$1" "$log_dir/QuillrunLog.txt" 2>/dev/null || true)
  echo "${n:-0}"
}
log_first() { LC_ALL=C grep -a -o -m 1 -- "$1" "$log_dir/QuillrunLog.txt" 2>/dev/null | head -n 1 || true; }

# The line at which the run lost the connection, from the log.
lost_at_line() {
  local text
  text=$(log_first 'verloren (Zeile [0-9]*)')
  if [ -n "$text" ]; then echo "${text//[!0-9]/}"; return; fi
  text=$(log_first 'Festschreiben der Zeilen [0-9]* bis [0-9]* verloren')
  if [ -n "$text" ]; then
    text=${text#Festschreiben der Zeilen }
    text=${text%% verloren}
    echo "${text/ bis /-} (commit)"
  fi
}

# What the log says about connections, groups and resumption.
log_notes() {
  local n text resumed
  n=$(log_count 'Verbindung zur Datenbank verloren\|Verbindung zur Datenbank beim Festschreiben')
  [ "$n" -gt 0 ] && note "connection lost $n"
  n=$(log_count 'Verbindung zur Datenbank wiederhergestellt')
  [ "$n" -gt 0 ] && note "restored $n"
  n=$(log_count 'Verbindung zur Datenbank nicht wiederherzustellen')
  [ "$n" -gt 0 ] && note "gave up $n"
  n=$(log_count 'Datenbankverbindung fehlgeschlagen')
  [ "$n" -gt 0 ] && note "connect failed $n"
  n=$(log_count 'Transaktion von der Datenbank zur')
  [ "$n" -gt 0 ] && note "transaction rolled back $n"
  n=$(log_count 'werden erneut .bertragen')
  [ "$n" -gt 0 ] && note "group booked again $n"
  n=$(log_count 'festgeschrieben wurden, ist nicht festzustellen')
  [ "$n" -gt 0 ] && note "commit outcome unknown $n"
  n=$(log_count 'wird verworfen')
  [ "$n" -gt 0 ] && note "journal discarded $n"
  resumed=$(LC_ALL=C grep -a -o 'bei Zeile [0-9]* fortgesetzt' "$log_dir/QuillrunLog.txt" 2>/dev/null |
            tr -dc '0-9\n' | paste -sd, || true)
  [ -n "$resumed" ] && [ "$kind" != program ] && note "resumed at line $resumed"
  true
}

# The first line a rerun resumed at, from the log.
resumed_at() {
  local text
  text=$(log_first 'bei Zeile [0-9]* fortgesetzt')
  echo "${text//[!0-9]/}"
}

# Compares with the clean run and writes the point's line of points.tsv.
finish_point() {
  local rows_lost rows_doubled target_lost target_doubled identical=no by_table
  dump >"$dir/dump.tsv"
  rows_lost=$(LC_ALL=C comm -23 "$results/clean.tsv" "$dir/dump.tsv" | tee "$dir/rows-lost.tsv" | wc -l)
  rows_doubled=$(LC_ALL=C comm -13 "$results/clean.tsv" "$dir/dump.tsv" | tee "$dir/rows-doubled.tsv" | wc -l)
  if [ "$rows_lost" -gt 0 ] || [ "$rows_doubled" -gt 0 ]; then
    by_table=$( { sed 's/^\([A-Z]*\).*/\1 -/' "$dir/rows-lost.tsv"; sed 's/^\([A-Z]*\).*/\1 +/' "$dir/rows-doubled.tsv"; } |
                sort | uniq -c | awk '{ printf "%s%s %s%d", sep, $2, $3, $1; sep = ", " }')
    fail "rows differ: $by_table"
  fi
  rm -f "$dir/dump.tsv"
  [ -s "$dir/rows-lost.tsv" ] || rm -f "$dir/rows-lost.tsv"
  [ -s "$dir/rows-doubled.tsv" ] || rm -f "$dir/rows-doubled.tsv"
  touch "$import/persons.txt"
  LC_ALL=C sort "$import/persons.txt" >"$dir/target.sorted"
  target_lost=$(LC_ALL=C comm -23 "$results/clean-target.sorted" "$dir/target.sorted" | wc -l)
  target_doubled=$(LC_ALL=C comm -13 "$results/clean-target.sorted" "$dir/target.sorted" | wc -l)
  cmp -s "$results/clean-target.txt" "$import/persons.txt" && identical=yes
  if [ "$target_lost" -gt 0 ] || [ "$target_doubled" -gt 0 ]; then
    fail "target lines differ"
    cp "$import/persons.txt" "$dir/persons.txt"
  fi
  rm -f "$dir/target.sorted"
  [ "$first" = 0 ] || [ -n "$reruns" ] || fail "first run ended with $first and was not run again"
  cp "$log_dir/QuillrunLog.txt" "$dir/" 2>/dev/null || true
  [ -s "$dir/helper.txt" ] || rm -f "$dir/helper.txt"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$point" "${line:--}" "$first" "$reruns" \
    "$rows_lost" "$rows_doubled" "$target_lost" "$target_doubled" "$identical" "$notes" "$failed" \
    >>"$results/points.tsv"
  say "   $(seconds_since "$point_started") s: first $first, reruns ${reruns:--}, rows lost $rows_lost," \
      "doubled $rows_doubled, target lost $target_lost, doubled $target_doubled${failed:+ FAILED: $failed}"
}

# ---------------------------------------------------------------------------------------------
# The kinds

# A clean run: the reference (first) and the control.
clean_run() {
  begin_point clean "$1"
  start_quillrun
  await_quillrun
  if [ "$first" != 0 ]; then
    fail "a clean run ended with $first"
    reruns=""
  fi
  log_notes
}

# Kills quillrun after a time (seconds) or at a journal condition (commit:L, committed:L).
program_kill() {
  local at=$1 label=$2 resumed outcome
  begin_point program "$label"
  start_quillrun
  if [[ $at == *:* ]]; then
    # (The redirection keeps the shell's "Killed" notice off the terminal.)
    { /usr/bin/python3 "$helper" kill-at "$quillrun_pid" "$quillrun_pid" "$log_dir" "$at" 600 \
        >/dev/null 2>>"$dir/helper.txt" || true; } 2>/dev/null
  else
    sleep "$at"
    kill -KILL "$quillrun_pid" 2>/dev/null || true
  fi
  await_quillrun
  keep_journal
  if [ "$first" = 0 ]; then
    note "ended before the kill"
  else
    rerun_until_done
    resumed=$(resumed_at)
    line=${resumed:-1}
    if [ "$journal_committed" = - ]; then
      note "no journal yet"
    elif [ "$journal_in_doubt" = - ]; then
      note "journal: lines before $journal_committed committed"
    else
      # The rerun goes on after the group in doubt when its commit had taken effect.
      outcome="outcome not seen"
      [ "$resumed" = "$journal_in_doubt" ] && outcome="had been committed"
      [ "$resumed" = "$journal_committed" ] && outcome="had not been committed"
      note "journal: lines $journal_committed-$((journal_in_doubt - 1)) in doubt, $outcome"
    fi
  fi
  log_notes
}

# Kills the server after a time or at a journal condition; starts it again at once, or after
# LATE_RESTART seconds (delay "late").
server_kill() {
  local at=$1 label=$2 delay=$3 pid seen
  begin_point server "$label"
  start_quillrun
  pid=$(server_pid)
  if [[ $at == *:* ]]; then
    { seen=$(/usr/bin/python3 "$helper" kill-at "$quillrun_pid" "$pid" "$log_dir" "$at" 600 2>>"$dir/helper.txt" ||
             true); } 2>/dev/null
  else
    sleep "$at"
    kill -KILL "$pid"
    seen=killed
  fi
  if [ "$seen" = ended ]; then
    note "the run ended before the kill"
  else
    await_end "$pid" || fail "the server did not end"
    [ "$delay" = late ] && sleep "$LATE_RESTART"
    start_server
  fi
  await_quillrun
  line=$(lost_at_line)
  [ "$first" = 93 ] && line="connect"
  [ "$first" = 0 ] || rerun_until_done
  [ "$delay" = late ] && [ "$first" != 94 ] && note "expected the first run to give up with 94"
  [ "$first" = 0 ] && [ -z "$line" ] && note "no loss seen by the run"
  log_notes
}

# Starts a second quillrun on the same file after a time; it must exit 95 at once, without a
# connection and without shortening the target file.
overlap() {
  local at=$1 label=$2 connections_before connections_after size_before size_after rc=0 began took
  begin_point overlap "$label"
  start_quillrun
  sleep "$at"
  if ! running "$quillrun_pid"; then
    # Without the first run's lock the second would transfer the whole file again.
    note "the first run had ended: no second run"
    await_quillrun
    log_notes
    return
  fi
  keep_journal
  line="~$journal_committed"
  connections_before=$(value "SHOW GLOBAL STATUS LIKE 'Connections'" | cut -f2)
  size_before=$(stat -c %s "$import/persons.txt" 2>/dev/null || echo 0)
  began=$(now)
  (cd "$import" && "${quillrun[@]}" >"$dir/second.txt" 2>&1) || rc=$?
  took=$(seconds_since "$began")
  size_after=$(stat -c %s "$import/persons.txt" 2>/dev/null || echo 0)
  connections_after=$(value "SHOW GLOBAL STATUS LIKE 'Connections'" | cut -f2)
  # The second reading's own connection is one of them.
  connections_after=$((connections_after - connections_before - 1))
  note "second run: exit $rc in $took s, $connections_after connections"
  [ "$rc" = 95 ] || fail "the second run exited $rc"
  [ "$connections_after" = 0 ] || fail "the second run connected"
  [ "$size_after" -ge "$size_before" ] || fail "the target file shrank"
  [ "$(log_count 'bereits von einem anderen Lauf')" = 1 ] || fail "no busy line in the log"
  await_quillrun
  [ "$first" = 0 ] || { fail "the first run ended with $first"; rerun_until_done; }
  log_notes
}

# Stops quillrun after a time, shuts the server down and starts it again, lets quillrun go on.
pause() {
  local at=$1 label=$2
  begin_point pause "$label"
  start_quillrun
  sleep "$at"
  # A run that has ended already (the machine was faster than during the clean run) has
  # nothing to pause; its tables are compared all the same.
  if kill -STOP "$quillrun_pid" 2>/dev/null; then
    scripts/testbed.sh stop "$testbed" --force >>"$work/server.log" 2>&1
    start_server
    kill -CONT "$quillrun_pid"
  else
    note "the run had ended before the pause"
  fi
  await_quillrun
  line=$(lost_at_line)
  [ "$first" = 0 ] || rerun_until_done
  log_notes
}

# ---------------------------------------------------------------------------------------------
# The run

{
  echo "command: scripts/kill-points.sh --lines $lines --points $points"
  echo "date: $(date '+%Y-%m-%d %H:%M')"
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -g | awk '/^Mem:/ { print $2 " GiB" }'), load average at start $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "server: $(value 'SELECT VERSION()'), driver: $(dpkg-query -W -f='${Package} ${Version}' odbc-mariadb), unixODBC $(dpkg-query -W -f='${Version}' unixodbc)"
  echo "source: $(head -n 1 "$data/mix.txt")"
} >"$results/machine.txt"

# The reference: its dump and target file; then the control, compared with it.
begin_point clean reference
start_quillrun
await_quillrun
[ "$first" = 0 ] || { echo "kill-points: the clean run ended with $first (see $console)" >&2; exit 1; }
duration=$(seconds_since "$point_started")
dump >"$results/clean.tsv"
cp "$import/persons.txt" "$results/clean-target.txt"
LC_ALL=C sort "$results/clean-target.txt" >"$results/clean-target.sorted"
say "clean run: $duration s, $(wc -l <"$results/clean.tsv") rows, $(wc -l <"$results/clean-target.txt") target lines"
echo "clean run: $duration s" >>"$results/machine.txt"
log_notes
finish_point
clean_run control
control_duration=$(seconds_since "$point_started")
finish_point
# The points by time spread over the shorter of the two clean runs: the first one after the
# loading may meet a cold server, and points set by its longer time would fall after the end of
# later runs, where they test nothing.
duration=$(awk -v a="$duration" -v b="$control_duration" 'BEGIN { print (b < a ? b : a) }')
echo "control run: $control_duration s; points by time spread over $duration s" >>"$results/machine.txt"

# Seconds at fraction i/n of the clean run.
at_fraction() { awk -v d="$duration" -v i="$1" -v n="$2" 'BEGIN { printf "%.2f", d * i / n }'; }

even=$((points - 9))
for at in 0.02 0.3 1.0; do program_kill "$at" "$at s (early)"; finish_point; done
for ((i = 1; i <= even; i++)); do t=$(at_fraction "$i" $((even + 1))); program_kill "$t" "$t s"; finish_point; done
for l in $((source_lines / 4)) $((source_lines / 2)) $((source_lines * 3 / 4)) $((source_lines - 300)); do
  program_kill "commit:$l" "commit at line $l"; finish_point
done
program_kill "commit:$end_line" "last commit"; finish_point
program_kill "committed:$end_line" "after the last commit"; finish_point

for at in 0.05 0.3 1.0; do server_kill "$at" "$at s (early)" now; finish_point; done
for ((i = 1; i <= even - 1; i++)); do t=$(at_fraction "$i" "$even"); server_kill "$t" "$t s" now; finish_point; done
for l in $((source_lines / 2)) $((source_lines - 300)); do
  server_kill "commit:$l" "commit at line $l" now; finish_point
done
server_kill "commit:$end_line" "last commit" now; finish_point
server_kill "committed:$end_line" "after the last commit" now; finish_point
for i in 1 2 3; do
  t=$(at_fraction "$i" 4); server_kill "$t" "$t s, back after ${LATE_RESTART} s" late; finish_point
done

few=$(((points + 4) / 5))
for ((i = 1; i <= few; i++)); do
  t=$(at_fraction $((2 * i - 1)) $((2 * few))); overlap "$t" "$t s"; finish_point
done
for ((i = 1; i <= few; i++)); do
  t=$(at_fraction "$i" $((few + 1))); pause "$t" "$t s"; finish_point
done

# ---------------------------------------------------------------------------------------------
# Report

elapsed=$(($(date +%s) - started))
echo "duration: $((elapsed / 60)) min $((elapsed % 60)) s" >>"$results/machine.txt"
{
  sed 's/^/    /' "$results/machine.txt"
  echo
  /usr/bin/python3 "$helper" report "$results/points.tsv"
} >"$results/report.md"
cat "$results/report.md"
say "results in $results"
if cut -f12 "$results/points.tsv" | grep -q .; then
  say "FAILED: see the points marked FAILED"
  exit 1
fi
