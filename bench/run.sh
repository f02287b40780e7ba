#!/usr/bin/env bash
# The benchmark: quillrun against its floor, the same statements replayed through a minimal
# ODBC loop on the same driver and data source, committing where quillrun committed. For every
# size it generates an installation and a booking file (bench/generate.py), loads them into the
# private MariaDB server of build-bench/testbed, captures the statement stream of one run
# (bench/capture.cpp), then times quillrun and the replay (bench/replay.cpp) in turns, the
# database reset to the same state before every run, and prints lines per second, statements and
# commits per line, CPU, peak resident memory and the ratios quillrun / replay (medians of the
# repetitions). With --program-from it does the same for quillrun as of an earlier commit, on the
# same installation, file and reset, and compares the two. With --delays every run talks to the
# server through bench/relay.cpp, which delays the link as a server on another host would and
# counts the round trips.
#
#   bench/run.sh                                                quick: 10,000 lines, 3 repetitions
#   bench/run.sh --sizes 10000x3,100000x3,1000000x1 --profile   the program against its floor
#   bench/run.sh --sizes 10000x3 --durability 1,2 --program-from c064434 --extras-cost \
#                --group-sizes 1,10,100,1000                    before and after transactions
#   bench/run.sh --file terminal-day --sizes 750x5 --delays 0,250,1000 --program-from 58256f3 \
#                --repeats-cost                                 one terminal's day over a slow link
#
# Options:
#   --sizes LIST     comma-separated sizes in lines, each with an optional xREPETITIONS (default
#                    10000x3, with --file terminal-day 750x3)
#   --file KIND      the booking file: mix (the default: the generated mix of all kinds of lines
#                    over the last days, see bench/generate.py) or terminal-day (what one time
#                    terminal writes in a day: N lines of N/3 badges, each seen two to four times)
#   --delays LIST    one-way delays in microseconds of the link to the server, e.g. 0,250,1000:
#                    every run goes through bench/relay.cpp on the loopback interface, which holds
#                    everything it passes on that long in each direction and counts the round trips
#                    (a send of the client answered by the server); `direct` in the list (the
#                    default, alone) connects to the server's port itself. Every delay gets its own
#                    capture, as quillrun commits a group after one second at the latest and so
#                    commits more often on a slow link
#   --durability LIST  the server's innodb_flush_log_at_trx_commit for the timed runs, 1 (the
#                    redo log flushed at every commit, the server's default, as installations run),
#                    2 (flushed once a second; the default here) or both, e.g. 1,2 (every size and
#                    repetition is then timed with each, one after the other)
#   --program-from COMMIT  also capture and time quillrun as of COMMIT (and the replay of its
#                    capture), built from `git archive COMMIT` in build-bench/program-COMMIT/
#                    (outside the tracked files; nothing of it is committed)
#   --extras-cost    also time the replay without the statements that only the transactions
#                    need (the count before every commit, `SAVEPOINT booking`), and the replay
#                    with one `SAVEPOINT line` per line of the file, spread over the statements
#   --group-sizes LIST  also time the replay (without those statements) committing after every
#                    k statements, k standing for groups of each number of lines in LIST (k =
#                    lines x statements per line of the capture), e.g. 1,10,100,1000
#   --autocommit-replay  also time the replay without those statements in autocommit: one commit
#                    per statement, without a COMMIT statement, as quillrun sent them before it
#                    booked lines in groups (with --durability 1, what booking in groups saves)
#   --repeats-cost   also time the replay without the repeated lookups: every SELECT whose very
#                    text the run sent before and which reads no table the run writes (so its
#                    answer cannot have changed), with its fetch; what a cache of such lookups for
#                    the run could save at most
#   --fsync-delay MS  emulate a slower disk: the server is started with bench/slow_fsync.cpp
#                    preloaded, which makes each of its fsyncs MS milliseconds longer (the server
#                    must not be running yet); the report says so in every heading
#   --programs LIST  time only these of the programs the options above ask for (quillrun, replay,
#                    quillrun-before, replay-before, replay-without-extras,
#                    replay-savepoint-per-line, replay-group-N, replay-autocommit,
#                    replay-without-repeats), e.g. for more repetitions of a few
#   --log-cost       per size also time quillrun without a transfer-log directory (the log is
#                    then never written, nor the journal), to show what the log writes cost
#   --windows-build DIR  also time quillrun.exe of the Windows build tree DIR
#                    (scripts/build-windows.sh DIR) under Wine, as program quillrun-windows, on the
#                    same data source (scripts/wine.sh; the prefix DIR/wine is started before the
#                    runs, so its start-up is not timed, and stopped after them)
#   --profile        for the first size also count the instructions (valgrind callgrind, user
#                    space, repeatable) of quillrun, of the replay, of the replay binding the
#                    columns as quillrun does, of the replay reusing one statement handle, and
#                    with --program-from of quillrun as of COMMIT; the report gives them per line.
#                    These runs connect directly (instructions do not depend on the delay), the
#                    replay with the capture of the direct link, or of the first delay without
#                    one; the profiles stay in the results directory for callgrind_annotate
#   --keep-server    leave the test bed server running at the end
#   --keep-captures  keep the capture files (about 1.2 KB per line)
#
# Results: build-bench/bench-work/results-<time>/ (results.tsv, one line per timed run; report.txt,
# the figures as printed; relay.txt, the relay's self-check). Needs root for the packages it
# installs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build-bench
testbed=$build/testbed
work=$build/bench-work

sizes=
file_kind=mix
delays=direct
durabilities=2
program_from=
extras_cost=0
autocommit_replay=0
repeats_cost=0
group_sizes=
only_programs=
fsync_delay_ms=
log_cost=0
windows_build=
profile=0
keep_server=0
keep_captures=0
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
    --file) [ $# -ge 2 ] || usage; file_kind=$2; shift 2 ;;
    --delays) [ $# -ge 2 ] || usage; delays=$2; shift 2 ;;
    --durability) [ $# -ge 2 ] || usage; durabilities=$2; shift 2 ;;
    --program-from) [ $# -ge 2 ] || usage; program_from=$2; shift 2 ;;
    --extras-cost) extras_cost=1; shift ;;
    --autocommit-replay) autocommit_replay=1; shift ;;
    --repeats-cost) repeats_cost=1; shift ;;
    --group-sizes) [ $# -ge 2 ] || usage; group_sizes=$2; shift 2 ;;
    --programs) [ $# -ge 2 ] || usage; only_programs=$2; shift 2 ;;
    --fsync-delay) [ $# -ge 2 ] || usage; fsync_delay_ms=$2; shift 2 ;;
    --log-cost) log_cost=1; shift ;;
    --windows-build) [ $# -ge 2 ] || usage; windows_build=$(cd "$2" && pwd); shift 2 ;;
    --profile) profile=1; shift ;;
    --keep-server) keep_server=1; shift ;;
    --keep-captures) keep_captures=1; shift ;;
    -h|--help) usage ;;
    *) echo "bench: unknown argument $1" >&2; usage ;;
  esac
done

say() { printf '[bench %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

case $file_kind in
  mix) [ -n "$sizes" ] || sizes=10000x3 ;;
  terminal-day) [ -n "$sizes" ] || sizes=750x3 ;;
  *) echo "bench: --file takes mix or terminal-day, not $file_kind" >&2; exit 2 ;;
esac
IFS=, read -r -a delay_list <<<"$delays"
relay_delays=()
for d in "${delay_list[@]}"; do
  case $d in
    direct) ;;
    *) if ! [[ $d =~ ^[0-9]+$ ]] || [ "$d" -gt 10000000 ]; then
         echo "bench: --delays takes microseconds (at most 10 s) or direct, comma-separated, not $d" >&2
         exit 2
       fi
       relay_delays+=("$d") ;;
  esac
done
IFS=, read -r -a durability_list <<<"$durabilities"
for d in "${durability_list[@]}"; do
  case $d in 0|1|2) ;; *) echo "bench: --durability takes 0, 1 or 2 (comma-separated), not $d" >&2; exit 2 ;; esac
done
IFS=, read -r -a group_size_list <<<"$group_sizes"
for g in "${group_size_list[@]}"; do
  [[ $g =~ ^[1-9][0-9]*$ ]] || { echo "bench: --group-sizes takes numbers of lines, not $g" >&2; exit 2; }
done
fsync_delay_us=0
if [ -n "$fsync_delay_ms" ]; then
  [[ $fsync_delay_ms =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "bench: --fsync-delay takes milliseconds, not $fsync_delay_ms" >&2; exit 2; }
  fsync_delay_us=$(awk -v ms="$fsync_delay_ms" 'BEGIN { printf "%d", ms * 1000 + 0.5 }')
fi
if [ -n "$program_from" ]; then
  before_commit=$(git rev-parse --short=7 --verify "$program_from^{commit}") ||
    { echo "bench: no commit $program_from" >&2; exit 2; }
fi

# ---------------------------------------------------------------------------------------------
# Packages, build

scripts/install-deps.sh >/dev/null
extra=()
[ -x /usr/bin/time ] || extra+=(time)
[ -x /usr/bin/python3 ] || extra+=(python3)
[ "$profile" = 0 ] || [ -x /usr/bin/valgrind ] || extra+=(valgrind)
if [ ${#extra[@]} -gt 0 ]; then
  say "installing ${extra[*]}"
  apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${extra[@]}" >/dev/null
fi

mkdir -p "$build/bench" "$work"
say "building quillrun (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLRUN_TESTS=OFF >"$build/bench/cmake.log"
cmake --build "$build" -j 2 --target quillrun quillrun-config >"$build/bench/build.log"
flags=(-std=c++17 -O2 -Wall -Wextra -Werror -Wformat=2 -Wshadow)
g++ "${flags[@]}" bench/replay.cpp -o "$build/bench/replay" -lodbc
g++ "${flags[@]}" -shared -fPIC bench/capture.cpp -o "$build/bench/capture.so" -ldl
g++ "${flags[@]}" -shared -fPIC bench/slow_fsync.cpp -o "$build/bench/slow_fsync.so" -ldl
g++ "${flags[@]}" -pthread bench/relay.cpp -o "$build/bench/relay"
# The earlier program: its files exported from the commit (no worktree, nothing tracked), built
# the same way. It writes the same configuration file, so quillrun-config of this tree serves both.
if [ -n "$program_from" ]; then
  before_dir=$build/program-$before_commit
  if [ ! -x "$before_dir/build/quillrun" ]; then
    say "building quillrun as of $before_commit (Release) in $before_dir"
    rm -rf "$before_dir"
    mkdir -p "$before_dir/src"
    git archive "$before_commit" | tar -x -C "$before_dir/src"
    cmake -S "$before_dir/src" -B "$before_dir/build" -DCMAKE_BUILD_TYPE=Release -DQUILLRUN_TESTS=OFF \
      >"$build/bench/cmake-$before_commit.log"
    cmake --build "$before_dir/build" -j 2 --target quillrun >"$build/bench/build-$before_commit.log"
  fi
fi

# ---------------------------------------------------------------------------------------------
# Server

if [ "$fsync_delay_us" -gt 0 ]; then
  # A server that runs already would be used as it is, without the delay.
  if scripts/testbed.sh status "$testbed" >/dev/null 2>&1; then
    echo "bench: --fsync-delay needs the server of $testbed stopped first (scripts/testbed.sh stop $testbed)" >&2
    exit 2
  fi
  LD_PRELOAD="$build/bench/slow_fsync.so" BENCH_FSYNC_DELAY_US=$fsync_delay_us scripts/testbed.sh start "$testbed" >&2
else
  scripts/testbed.sh start "$testbed" >&2
fi
relay_pid=
cleanup() {
  if [ -n "$relay_pid" ]; then kill -TERM "$relay_pid" 2>/dev/null || true; fi
  if [ "$keep_server" = 0 ]; then scripts/testbed.sh stop "$testbed" >&2 || true; fi
}
trap cleanup EXIT
# shellcheck disable=SC1091
. "$testbed/testbed.env"
export ODBCSYSINI ODBCINI

# The data sources: the test bed's own (quillrun_mysql, the server's port) and quillrun_relay,
# pointed at the relay of the run at hand. SERVER is an address, not localhost, and TCPIP is set,
# so the driver talks TCP to the port and never takes the server's unix socket.
bench_odbc_ini=$work/odbc.ini
write_odbc_ini() {
  {
    cat "$testbed/odbc/odbc.ini"
    echo
    echo "[quillrun_relay]"
    echo "Description = The private server through bench/relay.cpp"
    echo "Driver      = MariaDB"
    echo "SERVER      = 127.0.0.1"
    echo "PORT        = $1"
    echo "TCPIP       = 1"
    echo "CHARSET     = latin1"
  } >"$bench_odbc_ini.new"
  mv "$bench_odbc_ini.new" "$bench_odbc_ini"
}
mkdir -p "$work"
write_odbc_ini "$PORT"
ODBCINI=$bench_odbc_ini

# The relay runs with real-time priority where the system allows it, so that the other work on
# the shared cores does not lengthen the delays (a network does not slow down with the host's
# load); it takes a few percent of a core.
relay_runner=()
if chrt -f 5 true 2>/dev/null; then relay_runner=(chrt -f 5); fi

# Starts the relay with the delay of the runs at hand ($delay) towards the server, waits until it
# listens and points quillrun_relay at it.
start_relay() {
  local i
  rm -f "$work/relay.port" "$work/relay.stats"
  "${relay_runner[@]}" "$build/bench/relay" --target "$PORT" --delay "$delay" --port-file "$work/relay.port" \
    --stats "$work/relay.stats" 2>>"$results/relay.log" &
  relay_pid=$!
  for ((i = 0; i < 200; i++)); do
    [ -s "$work/relay.port" ] && break
    kill -0 "$relay_pid" 2>/dev/null || { echo "bench: the relay did not start (see $results/relay.log)" >&2; exit 1; }
    sleep 0.05
  done
  [ -s "$work/relay.port" ] || { echo "bench: the relay did not listen within 10 s" >&2; exit 1; }
  write_odbc_ini "$(cat "$work/relay.port")"
}

# Stops the relay (it waits for its connections to close) and prints its statistics line.
stop_relay() {
  kill -TERM "$relay_pid" 2>/dev/null || true
  wait "$relay_pid" || true
  relay_pid=
  cat "$work/relay.stats" 2>/dev/null || true
}

# One value of the relay's statistics line: stat_value LINE KEY
stat_value() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }

sql() { scripts/testbed.sh sql "$testbed" "$@"; }
value() { sql -N -B -e "$1"; }
server_pid() { tr -dc '0-9' <"$testbed/mysqld.pid"; }
# CPU seconds (user + system) the server has used so far.
server_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$(server_pid)/stat"
}

# The test bed's buffer pool (64 MiB) is sized for the tests; with it the larger runs would time
# the disk reads of the booking tables rather than the transfer. 1 GiB holds every table of the
# largest run, as a production server's buffer pool holds its working set.
value "SET GLOBAL innodb_buffer_pool_size = 1024 * 1024 * 1024" >/dev/null
for _ in $(seq 120); do
  status=$(value "SHOW GLOBAL STATUS LIKE 'Innodb_buffer_pool_resize_status'" | cut -f2)
  case $status in ''|*Complet*|*complet*) break ;; esac
  sleep 0.5
done

# The durability of a commit: 1, the server's default, flushes the redo log to disk at every
# commit (an fsync on a shared virtual disk takes milliseconds, which dominates a run in which
# every write commits on its own); 2 writes it at every commit and flushes it once a second, so it
# measures the statements rather than the disk.
set_durability() {
  value "SET GLOBAL innodb_flush_log_at_trx_commit = $1" >/dev/null
}

# Counters of the server that tell how a run committed: COMMIT statements (a transaction ended
# by the client; autocommitted statements are not counted) and InnoDB's fsyncs (with durability 1
# one per commit that wrote, the redo log's; the data files' are few, as settle() flushed them).
commit_counters() {
  value "SHOW GLOBAL STATUS WHERE Variable_name IN ('Com_commit', 'Innodb_data_fsyncs')" |
    sort | cut -f2 | paste -sd' '
}

# The speed of the machine at the moment: seconds a fixed loop of Python takes (about 0.15 s on
# an idle core). The cores are shared with other virtual machines, whose load the load average
# does not show; this does.
machine_speed() {
  /usr/bin/python3 -c '
import time
t = time.perf_counter()
s = 0
for i in range(2000000):
    s += i
print("%.3f" % (time.perf_counter() - t))'
}

# Waits until the server has written its dirty pages and purged the old row versions, so that
# no run pays for the background work of the run before it.
settle() {
  local i dirty history
  value "SET GLOBAL innodb_max_dirty_pages_pct = 0" >/dev/null
  for ((i = 0; i < 300; i++)); do
    dirty=$(value "SHOW GLOBAL STATUS LIKE 'Innodb_buffer_pool_pages_dirty'" | cut -f2)
    history=$(value "SHOW GLOBAL STATUS LIKE 'Innodb_history_list_length'" | cut -f2)
    [ "${dirty:-0}" -le 100 ] && [ "${history:-0}" -le 100 ] && break
    sleep 1
  done
  value "SET GLOBAL innodb_max_dirty_pages_pct = 90" >/dev/null
  sleep 1
}

# ---------------------------------------------------------------------------------------------
# Installation, reset, state

today=$(date +%Y%m%d)
schemas=()

# shellcheck source=bench/installation.sh
. bench/installation.sh

load_installation() {
  local data=$1
  mapfile -t schemas <"$data/schemas.txt"
  installation_load_sql "$data" "${schemas[@]}" | sql --local-infile=1
}

# Puts every table a run writes back into its state after loading (bench/installation.sh), then
# lets the server settle.
reset_database() {
  installation_reset_sql "${schemas[@]}" | sql
  settle
}

# Row counts of what a run writes: the same after every run of a size, or the runs did not do
# the same work.
database_state() {
  local s parts=()
  parts+=("(SELECT COUNT(*) FROM KORPUSDB.Kps402Zpk)" "(SELECT COUNT(*) FROM KORPUSDB.O2009BUCHPROT)")
  parts+=("(SELECT GROUP_CONCAT(JOBPRM ORDER BY JOBNUM) FROM KORPUSDB.KPS500JOB)")
  for s in "${schemas[@]}"; do
    parts+=("(SELECT COUNT(*) FROM $s.Kps321Bch)" "(SELECT COUNT(*) FROM $s.Kps321Bch WHERE BchFkt = 45)")
    parts+=("(SELECT COUNT(*) FROM $s.KPS382BVF)" "(SELECT COUNT(*) FROM $s.Kps327Tag WHERE TagTgb IS NOT NULL)")
  done
  local IFS=,
  # The counts for the eye, then a checksum of every row a run writes (bench/installation.sh):
  # equal after two runs only when they wrote the same rows with the same values.
  printf '%s rows %s\n' "$(value "SELECT CONCAT_WS('/', ${parts[*]})")" \
    "$(installation_digest_sql "${schemas[@]}" | sql -N -B)"
}

# ---------------------------------------------------------------------------------------------
# Runs

results=$work/results-$(date +%Y%m%d-%H%M%S)
if [ -n "$windows_build" ]; then
  [ -f "$windows_build/bin/quillrun.exe" ] ||
    { echo "bench: no $windows_build/bin/quillrun.exe (scripts/build-windows.sh $windows_build)" >&2; exit 2; }
  # The CPU seconds of the Wine server of the Windows build's prefix so far (0 when none runs).
  wineserver_cpu() {
    local pid
    for pid in $(pgrep -x wineserver64); do
      if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$windows_build/wine"; then
        awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$pid/stat"
        return
      fi
    done
    echo 0
  }
  scripts/wine.sh start "$windows_build/wine" >/dev/null
  wineserver_cpu0=$(wineserver_cpu)
fi
mkdir -p "$results"
printf 'size\tdurability\tdelay\tprogram\trep\twall_s\tuser_s\tsys_s\tmaxrss_kib\tserver_cpu_s\tcommits\tfsyncs\tload1\tspeed_s\texit\tround_trips\tconnections\trelay_late_us\trelay_cpu_s\tstate\n' \
  >"$results/results.tsv"
echo "$file_kind" >"$results/file-kind"
durability=${durability_list[0]}
delay=direct

# Runs one timed program in the run directory and appends its line to results.tsv: times and
# memory, the server's CPU, the COMMIT statements and InnoDB fsyncs of the server during the
# run, the one-minute load average at its end, the machine's speed (machine_speed before and
# after it, averaged), the exit code, through the relay its round trips, connections, how late
# it passed chunks on (mean) and its CPU, and the state of the database. The link is the one of
# $delay: direct, or a relay started for this run alone, so that its counts are this run's.
#   timed SIZE PROGRAM REP COMMAND...
timed() {
  local size=$1 program=$2 rep=$3 rc=0 cpu0 cpu1 counters0 counters1 state speed0 speed1 stats=""
  local round_trips=- connections=- late=- relay_cpu=-
  shift 3
  reset_database
  rm -f "$run/Parvelion_php/log/"* "$import/persons.txt"
  speed0=$(machine_speed)
  [ "$delay" = direct ] || start_relay
  counters0=$(commit_counters)
  cpu0=$(server_cpu)
  (cd "$import" && /usr/bin/time -f '%e %U %S %M' -o "$results/time.out" "$@" \
      >"$results/$program-$size-d$durability-$(delay_tag)-$rep.out" 2>&1) || rc=$?
  cpu1=$(server_cpu)
  counters1=$(commit_counters)
  if [ "$delay" != direct ]; then
    stats=$(stop_relay)
    round_trips=$(stat_value "$stats" round_trips)
    connections=$(stat_value "$stats" connections)
    late=$(stat_value "$stats" late_mean_us)
    relay_cpu=$(stat_value "$stats" cpu_s)
    [ "${connections:-0}" -gt 0 ] ||
      say "WARNING: no connection went through the relay: $program did not use data source quillrun_relay"
  fi
  speed1=$(machine_speed)
  state=$(database_state)
  # A program that exits non-zero gets a line of its own before the figures.
  read -r wall user sys rss < <(tail -n 1 "$results/time.out")
  read -r commits0 fsyncs0 <<<"$counters0"
  read -r commits1 fsyncs1 <<<"$counters1"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
    "$size" "$durability" "$delay" "$program" "$rep" \
    "$wall" "$user" "$sys" "$rss" "$(awk -v a="$cpu0" -v b="$cpu1" 'BEGIN { printf "%.2f", b - a }')" \
    $((commits1 - commits0)) $((fsyncs1 - fsyncs0)) "$(cut -d' ' -f1 /proc/loadavg)" \
    "$(awk -v a="$speed0" -v b="$speed1" 'BEGIN { printf "%.3f", (a + b) / 2 }')" "$rc" \
    "$round_trips" "$connections" "$late" "$relay_cpu" "$state" \
    >>"$results/results.tsv"
  say "$program $size d$durability $(delay_tag) #$rep: wall ${wall}s user ${user}s sys ${sys}s rss ${rss} KiB" \
    "commits $((commits1 - commits0)) fsyncs $((fsyncs1 - fsyncs0))" \
    "${stats:+round trips $round_trips (relay late $late us) }loop ${speed0}/${speed1}s exit $rc"
}

# The link of the runs at hand in file names: direct, or the one-way delay as 250us.
delay_tag() { if [ "$delay" = direct ]; then echo direct; else echo "${delay}us"; fi; }

# What a capture holds, for the report, on one line: statements, fetches, statement texts with a
# line feed, writes (INSERT, UPDATE, DELETE), commits, rollbacks, switches of autocommit to off,
# `SAVEPOINT` statements, counts before a commit (a `SELECT COUNT(*)` followed by nothing but
# its fetch and then the commit), repeated lookups (see below).
#   count_capture CAPTURE [EXTRAS [REPEATS]]
# EXTRAS receives the numbers of the statements that only the transactions need (those
# savepoints and counts), REPEATS those of the repeated lookups, one a line, for replay --skip. A
# repeated lookup is a SELECT whose very text the capture holds before, and which names no table
# that a write of the capture (INSERT INTO, UPDATE, DELETE FROM) names: its answer cannot have
# changed in between. Tables are compared by name without schema and letter case, which can only
# keep more lookups in.
count_capture() {
  /usr/bin/python3 - "$@" <<'PY'
import hashlib
import re
import sys


def statements_of(path):
    """(number, text, header) of every record of the capture; number and text only of statements."""
    with open(path, "rb") as f:
        number = 0
        for header in iter(f.readline, b""):
            if header[:2] == b"E ":
                number += 1
                text = f.read(int(header.split()[2]))
                f.read(1)
                yield number, text, header
            else:
                yield 0, None, header


WRITE = re.compile(rb"^\s*(?:INSERT\s+INTO|UPDATE|DELETE\s+FROM)\s+([A-Za-z0-9_$#.]+)", re.I)
written = set()
statements = fetches = with_line_feed = writes = commits = rollbacks = autocommit_off = 0
savepoints = []
counts = []
last_select_count = 0   # number of the last statement when it is a count, else 0
for number, text, header in statements_of(sys.argv[1]):
    kind = header[:2]
    if kind == b"E ":
        statements += 1
        if b"\n" in text:
            with_line_feed += 1
        word = text.lstrip().split(None, 1)[0].upper() if text.strip() else b""
        if word in (b"INSERT", b"UPDATE", b"DELETE"):
            writes += 1
            m = WRITE.match(text)
            if m:
                written.add(m.group(1).rsplit(b".", 1)[-1].lower())
        if word == b"SAVEPOINT":
            savepoints.append(statements)
        last_select_count = statements if text.lstrip().upper().startswith(b"SELECT COUNT(") else 0
    elif kind == b"F ":
        fetches += 1
    elif kind == b"A ":
        if header.split()[2] == b"0":
            autocommit_off += 1
    elif kind == b"T ":
        if header.split()[3] == b"0":
            commits += 1
            if last_select_count:
                counts.append(last_select_count)
        else:
            rollbacks += 1
        last_select_count = 0

repeats = []
if len(sys.argv) > 3:
    # A second pass, now that every written table is known. Texts are kept as digests only.
    seen = set()
    for number, text, header in statements_of(sys.argv[1]):
        if not number or not text.lstrip()[:6].upper() == b"SELECT":
            continue
        lower = text.lower()
        if any(table in lower for table in written):
            continue
        digest = hashlib.blake2b(text, digest_size=16).digest()
        if digest in seen:
            repeats.append(number)
        else:
            seen.add(digest)
    with open(sys.argv[3], "w") as out:
        out.writelines("%d\n" % n for n in repeats)
print(statements, fetches, with_line_feed, writes, commits, rollbacks, autocommit_off, len(savepoints), len(counts),
      len(repeats) if len(sys.argv) > 3 else -1)
if len(sys.argv) > 2:
    with open(sys.argv[2], "w") as out:
        out.writelines("%d\n" % n for n in sorted(savepoints + counts))
PY
}

{
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -g | awk '/^Mem:/ { print $2 " GiB" }')"
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  [ "$fsync_delay_us" = 0 ] || echo "emulated slower disk: every fsync of the server takes $fsync_delay_us us longer (bench/slow_fsync.cpp)"
  echo "server settings: $(value "SELECT CONCAT('innodb_buffer_pool_size=', @@innodb_buffer_pool_size)"); innodb_flush_log_at_trx_commit of the timed runs: $durabilities"
  echo "server: $(value 'SELECT VERSION()'), driver: $(dpkg-query -W -f='${Package} ${Version}' odbc-mariadb), unixODBC $(dpkg-query -W -f='${Version}' unixodbc)"
  echo "quillrun: $(git log -1 --format='%h %s' | cut -c1-90)$(git diff --quiet HEAD -- src CMakeLists.txt || echo ' (with changes not committed)')"
  [ -z "$program_from" ] || echo "quillrun before: $(git log -1 --format='%h %s' "$before_commit" | cut -c1-90)"
  echo "link to the server: $delays (one-way delays in us through bench/relay.cpp; direct: the server's port)$(
    [ ${#relay_runner[@]} -eq 0 ] || echo "; the relay runs with real-time priority (${relay_runner[*]})")"
} >"$results/machine.txt"
[ -z "$program_from" ] || echo "$before_commit" >"$results/before-commit"
[ "$fsync_delay_us" = 0 ] || echo "$fsync_delay_us" >"$results/fsync-delay-us"
# What a durable commit costs on this disk: a 4 KiB write and fdatasync in the server's data
# directory, as the redo log is written at a commit with durability 1 (the disk's own, without
# an emulated delay).
/usr/bin/python3 - "$testbed/data" >>"$results/machine.txt" <<'PY'
import os, statistics, sys, time
path = os.path.join(sys.argv[1], "bench-fsync-probe.tmp")
fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
times = []
for i in range(500):
    t = time.perf_counter()
    os.pwrite(fd, b"x" * 4096, (i % 16) * 4096)
    os.fdatasync(fd)
    times.append(time.perf_counter() - t)
os.close(fd)
os.unlink(path)
times.sort()
print("fdatasync of 4 KiB in the data directory (500 times): median %.0f us, 90th percentile %.0f us" % (
    1e6 * statistics.median(times), 1e6 * times[len(times) * 9 // 10]))
PY
# The relay's self-check for every delay: round trips counted, delays kept, bytes passed whole.
for d in "${relay_delays[@]}"; do
  "$build/bench/relay" --self-check --delay "$d" >>"$results/relay.txt" ||
    { cat "$results/relay.txt" >&2; echo "bench: the relay failed its self-check" >&2; exit 1; }
done

IFS=, read -r -a size_list <<<"$sizes"
for entry in "${size_list[@]}"; do
  size=${entry%%x*}
  reps=3
  [ "$entry" != "$size" ] && reps=${entry#*x}
  generate_options=()
  if [ "$file_kind" = terminal-day ]; then
    data=$work/data-terminal-day-$size
    generate_options=(--terminal-day)
  else
    data=$work/data-$size
  fi
  stamp="$(sha1sum bench/generate.py | cut -c1-12) $file_kind $size $today"
  if [ ! -f "$data/stamp" ] || [ "$(cat "$data/stamp")" != "$stamp" ]; then
    say "generating $size lines ($file_kind) into $data"
    rm -rf "$data"
    /usr/bin/python3 bench/generate.py --lines "$size" "${generate_options[@]}" --out "$data" --today "$today"
    echo "$stamp" >"$data/stamp"
  fi
  say "loading the installation"
  load_installation "$data"

  run=$work/run-$size
  import=$run/terminal/import
  rm -rf "$run"
  mkdir -p "$run/Parvelion_php/log" "$import"
  for kv in LOGIN=quillrun PASS=quillrun-test DB_SYSTEM=MYSQL DATABASE=quillrun_mysql SCHEMA="${schemas[0]}"; do
    echo "${kv#*=}" | "$build/quillrun-config" set "$import/bench.cfg" "${kv%%=*}" >/dev/null
  done
  cp "$import/bench.cfg" "$import/bench-relay.cfg"
  echo quillrun_relay | "$build/quillrun-config" set "$import/bench-relay.cfg" DATABASE >/dev/null
  cp "$data/mix.txt" "$results/mix-$size.txt"

  profile_capture=
  for delay in "${delay_list[@]}"; do
    key=$size-$(delay_tag)
    if [ "$delay" = direct ]; then dsn=quillrun_mysql; cfg=bench.cfg; else dsn=quillrun_relay; cfg=bench-relay.cfg; fi
    durability=${durability_list[0]}
    set_durability "$durability"
    capture=$work/capture-$key.txt
    extras=$work/extras-$key.txt
    repeats=$work/repeats-$key.txt
    quillrun_command=("$build/quillrun" "$cfg" "$data/bookings.txt" persons.txt)
    replay_command=("$build/bench/replay" "$capture" "$dsn" quillrun quillrun-test)
    say "capturing the statements of one run of $size lines ($(delay_tag))"
    timed "$size" capture 0 env LD_PRELOAD="$build/bench/capture.so" BENCH_CAPTURE_FILE="$capture" \
      "${quillrun_command[@]}"
    count_capture "$capture" "$extras" "$repeats" >"$results/capture-$key.counts"
    log_lines=$(cat "$run/Parvelion_php/log/"*.txt 2>/dev/null | wc -l)
    echo "$log_lines" >"$results/log-lines-$key"
    # The instruction counts replay the capture of the direct link if there is one, else the first.
    if [ -z "$profile_capture" ] || [ "$delay" = direct ]; then profile_capture=$capture; fi
    programs=(quillrun replay)
    if [ -n "$windows_build" ]; then
      windows_command=("$top/scripts/wine.sh" run "$windows_build/wine" "$windows_build/bin/quillrun.exe" "$cfg"
                       "$data/bookings.txt" persons.txt)
      programs+=(quillrun-windows)
    fi
    if [ -n "$program_from" ]; then
      capture_before=$work/capture-$key-before.txt
      before_command=("$before_dir/build/quillrun" "$cfg" "$data/bookings.txt" persons.txt)
      replay_before_command=("$build/bench/replay" "$capture_before" "$dsn" quillrun quillrun-test)
      say "capturing the statements of one run of $size lines ($(delay_tag)) by quillrun as of $before_commit"
      timed "$size" capture-before 0 env LD_PRELOAD="$build/bench/capture.so" BENCH_CAPTURE_FILE="$capture_before" \
        "${before_command[@]}"
      extras_before=$work/extras-$key-before.txt
      count_capture "$capture_before" "$extras_before" "$work/repeats-$key-before.txt" \
        >"$results/capture-$key-before.counts"
      programs+=(quillrun-before replay-before)
      # The earlier program's statements, every lookup included, one commit per statement: the
      # stream as the program sent it before it booked in groups and asked master data once.
      [ "$autocommit_replay" = 0 ] || programs+=(replay-before-autocommit)
    fi
    # Statements per line of the capture, with and without the statements only the transactions need.
    read -r statements _ _ _ _ _ _ savepoints probes _ <"$results/capture-$key.counts"
    statements_per_line=$(awk -v s="$statements" -v n="$size" 'BEGIN { printf "%.4f", s / n }')
    [ "$extras_cost" = 0 ] || programs+=(replay-without-extras replay-savepoint-per-line)
    [ "$autocommit_replay" = 0 ] || programs+=(replay-autocommit)
    [ "$repeats_cost" = 0 ] || programs+=(replay-without-repeats)
    rm -f "$results/group-sizes-$key"
    for g in "${group_size_list[@]}"; do
      k=$(awk -v s="$((statements - savepoints - probes))" -v n="$size" -v g="$g" \
        'BEGIN { k = int(s / n * g + 0.5); print (k < 1 ? 1 : k) }')
      programs+=("replay-group-$g")
      echo "$g $k" >>"$results/group-sizes-$key"
    done

    if [ -n "$only_programs" ]; then
      chosen=()
      for program in "${programs[@]}"; do
        case ",$only_programs," in *",$program,"*) chosen+=("$program") ;; esac
      done
      programs=("${chosen[@]}")
    fi

    # Runs one program of the list (see programs) for timing.
    run_program() {
      local program=$1 rep=$2 g k
      case $program in
        quillrun) timed "$size" "$program" "$rep" "${quillrun_command[@]}" ;;
        replay) timed "$size" "$program" "$rep" "${replay_command[@]}" ;;
        quillrun-before) timed "$size" "$program" "$rep" "${before_command[@]}" ;;
        quillrun-windows) timed "$size" "$program" "$rep" "${windows_command[@]}" ;;
        replay-before) timed "$size" "$program" "$rep" "${replay_before_command[@]}" ;;
        replay-without-extras) timed "$size" "$program" "$rep" "${replay_command[@]}" --skip "$extras" ;;
        replay-savepoint-per-line)
          timed "$size" "$program" "$rep" "${replay_command[@]}" --savepoint-every "$statements_per_line" ;;
        replay-autocommit) timed "$size" "$program" "$rep" "${replay_command[@]}" --skip "$extras" --autocommit ;;
        replay-before-autocommit)
          timed "$size" "$program" "$rep" "${replay_before_command[@]}" --skip "$extras_before" --autocommit ;;
        replay-without-repeats) timed "$size" "$program" "$rep" "${replay_command[@]}" --skip "$repeats" ;;
        replay-group-*)
          g=${program#replay-group-}
          k=$(awk -v g="$g" '$1 == g { print $2 }' "$results/group-sizes-$key")
          timed "$size" "$program" "$rep" "${replay_command[@]}" --skip "$extras" --commit-every "$k" ;;
      esac
    }

    for durability in "${durability_list[@]}"; do
      set_durability "$durability"
      for ((r = 1; r <= reps; r++)); do
        # Alternate the order so that no program always runs on the heels of the same other one.
        order=("${programs[@]}")
        if ((r % 2 == 0)); then
          order=()
          for ((i = ${#programs[@]} - 1; i >= 0; i--)); do order+=("${programs[i]}"); done
        fi
        for program in "${order[@]}"; do run_program "$program" "$r"; done
        if [ "$log_cost" = 1 ]; then
          mv "$run/Parvelion_php/log" "$run/Parvelion_php/log.off"
          timed "$size" quillrun-nolog "$r" "${quillrun_command[@]}"
          mv "$run/Parvelion_php/log.off" "$run/Parvelion_php/log"
        fi
      done
    done
    # Reading and parsing the capture alone: part of the replay's time that quillrun does not have.
    (cd "$import" && /usr/bin/time -f '%e %U %S %M' -o "$results/dry-$key.time" \
        "$build/bench/replay" "$capture" - - - --dry 2>/dev/null) || true
  done
  delay=direct
  if [ "$profile" = 1 ] && [ "$entry" = "${size_list[0]}" ]; then
    variants=(quillrun replay replay-bind replay-reuse-handle)
    [ -z "$program_from" ] || variants+=(quillrun-before)
    for variant in "${variants[@]}"; do
      replay_profile=("$build/bench/replay" "$profile_capture" quillrun_mysql quillrun quillrun-test)
      case $variant in
        quillrun) command=("$build/quillrun" bench.cfg "$data/bookings.txt" persons.txt) ;;
        quillrun-before) command=("$before_dir/build/quillrun" bench.cfg "$data/bookings.txt" persons.txt) ;;
        replay) command=("${replay_profile[@]}") ;;
        replay-bind) command=("${replay_profile[@]}" --bind) ;;
        replay-reuse-handle) command=("${replay_profile[@]}" --reuse-handle) ;;
      esac
      say "counting the instructions of $variant ($size lines, callgrind)"
      reset_database
      rm -f "$run/Parvelion_php/log/"* "$import/persons.txt"
      (cd "$import" && valgrind --tool=callgrind --callgrind-out-file="$results/callgrind-$variant-$size.out" \
          "${command[@]}" >/dev/null 2>"$results/callgrind-$variant-$size.log") || true
      printf '%s\t%s\n' "$variant" \
        "$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$results/callgrind-$variant-$size.log")" \
        >>"$results/instructions-$size.tsv"
    done
  fi
  [ "$keep_captures" = 1 ] || rm -f "$work/capture-$size-"*.txt
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$results/machine.txt"
if [ -n "$windows_build" ]; then
  # The Wine server does the Windows system calls' work outside the timed process.
  echo "wineserver CPU s during the runs: $(awk -v a="$wineserver_cpu0" -v b="$(wineserver_cpu)" \
    'BEGIN { printf "%.2f", b - a }')" >>"$results/machine.txt"
  scripts/wine.sh stop "$windows_build/wine" >/dev/null
fi

/usr/bin/python3 bench/report.py "$results" | tee "$results/report.txt"
