#!/usr/bin/env bash
# The benchmark: quillrun against its floor, the same statements replayed through a minimal
# ODBC loop on the same driver and data source. For every size it generates an installation and
# a booking file (bench/generate.py), loads them into the private MariaDB server of
# build-bench/testbed, captures the statement stream of one run (bench/capture.cpp), then times
# quillrun and the replay (bench/replay.cpp) in turns, the database reset to the same state before
# every run, and prints lines per second, statements per line, CPU, peak resident memory and the
# ratios quillrun / replay (medians of the repetitions).
#
#   bench/run.sh                                                quick: 10,000 lines, 3 repetitions
#   bench/run.sh --sizes 10000x3,100000x3,1000000x1 --profile   the documented run (2-3 hours)
#
# Options:
#   --sizes LIST     comma-separated sizes in lines, each with an optional xREPETITIONS (default 3)
#   --log-cost       per size also time quillrun without a transfer-log directory (the log is
#                    then never written), to show what the log writes cost
#   --profile        for the first size also count the instructions (valgrind callgrind, user
#                    space, repeatable) of quillrun, of the replay, of the replay binding the
#                    columns as quillrun does, and of the replay reusing one statement handle;
#                    the profiles stay in the results directory for callgrind_annotate
#   --keep-server    leave the test bed server running at the end
#   --keep-captures  keep the capture files (about 1.2 KB per line)
#
# Results: build-bench/bench-work/results-<time>/ (results.tsv, one line per timed run; report.txt,
# the figures as printed). Needs root for the packages it installs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build-bench
testbed=$build/testbed
work=$build/bench-work

sizes=10000x3
log_cost=0
profile=0
keep_server=0
keep_captures=0
usage() { sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) [ $# -ge 2 ] || usage; sizes=$2; shift 2 ;;
    --log-cost) log_cost=1; shift ;;
    --profile) profile=1; shift ;;
    --keep-server) keep_server=1; shift ;;
    --keep-captures) keep_captures=1; shift ;;
    -h|--help) usage ;;
    *) echo "bench: unknown argument $1" >&2; usage ;;
  esac
done

say() { printf '[bench %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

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

# ---------------------------------------------------------------------------------------------
# Server

scripts/testbed.sh start "$testbed" >&2
cleanup() {
  if [ "$keep_server" = 0 ]; then scripts/testbed.sh stop "$testbed" >&2 || true; fi
}
trap cleanup EXIT
# shellcheck disable=SC1091
. "$testbed/testbed.env"
export ODBCSYSINI ODBCINI

sql() { scripts/testbed.sh sql "$testbed" "$@"; }
value() { sql -N -B -e "$1"; }
server_pid() { tr -dc '0-9' <"$testbed/mysqld.pid"; }
# CPU seconds (user + system) the server has used so far.
server_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$(server_pid)/stat"
}

# The test bed's buffer pool (64 MiB) is sized for the tests; with it the larger runs would time
# the disk reads of the booking tables rather than the transfer. 1 GiB holds every table of the
# largest run, as a production server's buffer pool holds its working set. Every statement
# still commits, but the redo log is flushed to disk once a second rather than at every commit:
# an fsync on this shared virtual disk takes about 5 ms, which made two thirds of the wall time
# of a run and measured the disk, the same for quillrun and the replay.
value "SET GLOBAL innodb_buffer_pool_size = 1024 * 1024 * 1024" >/dev/null
value "SET GLOBAL innodb_flush_log_at_trx_commit = 2" >/dev/null
for _ in $(seq 120); do
  status=$(value "SHOW GLOBAL STATUS LIKE 'Innodb_buffer_pool_resize_status'" | cut -f2)
  case $status in ''|*Complet*|*complet*) break ;; esac
  sleep 0.5
done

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
  value "SELECT CONCAT_WS('/', ${parts[*]})"
}

# ---------------------------------------------------------------------------------------------
# Runs

results=$work/results-$(date +%Y%m%d-%H%M%S)
mkdir -p "$results"
printf 'size\tprogram\trep\twall_s\tuser_s\tsys_s\tmaxrss_kib\tserver_cpu_s\texit\tstate\n' >"$results/results.tsv"

# Runs one timed program in the run directory and appends its line to results.tsv.
#   timed SIZE PROGRAM REP COMMAND...
timed() {
  local size=$1 program=$2 rep=$3 rc=0 cpu0 cpu1 state
  shift 3
  reset_database
  rm -f "$run/Parvelion_php/log/"* "$import/persons.txt"
  cpu0=$(server_cpu)
  (cd "$import" && /usr/bin/time -f '%e %U %S %M' -o "$results/time.out" "$@" \
      >"$results/$program-$size-$rep.out" 2>&1) || rc=$?
  cpu1=$(server_cpu)
  state=$(database_state)
  # A program that exits non-zero gets a line of its own before the figures.
  read -r wall user sys rss < <(tail -n 1 "$results/time.out")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$size" "$program" "$rep" "$wall" "$user" "$sys" "$rss" \
    "$(awk -v a="$cpu0" -v b="$cpu1" 'BEGIN { printf "%.2f", b - a }')" "$rc" "$state" >>"$results/results.tsv"
  say "$program $size #$rep: wall ${wall}s user ${user}s sys ${sys}s rss ${rss} KiB exit $rc"
}

{
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(free -g | awk '/^Mem:/ { print $2 " GiB" }')"
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "server settings: $(value "SELECT CONCAT('innodb_buffer_pool_size=', @@innodb_buffer_pool_size, ' innodb_flush_log_at_trx_commit=', @@innodb_flush_log_at_trx_commit)")"
  echo "server: $(value 'SELECT VERSION()'), driver: $(dpkg-query -W -f='${Package} ${Version}' odbc-mariadb), unixODBC $(dpkg-query -W -f='${Version}' unixodbc)"
} >"$results/machine.txt"

IFS=, read -r -a size_list <<<"$sizes"
for entry in "${size_list[@]}"; do
  size=${entry%%x*}
  reps=3
  [ "$entry" != "$size" ] && reps=${entry#*x}
  data=$work/data-$size
  stamp="$(sha1sum bench/generate.py | cut -c1-12) $size $today"
  if [ ! -f "$data/stamp" ] || [ "$(cat "$data/stamp")" != "$stamp" ]; then
    say "generating $size lines into $data"
    rm -rf "$data"
    /usr/bin/python3 bench/generate.py --lines "$size" --out "$data" --today "$today"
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
  cp "$data/mix.txt" "$results/mix-$size.txt"

  capture=$work/capture-$size.txt
  quillrun_command=("$build/quillrun" bench.cfg "$data/bookings.txt" persons.txt)
  replay_command=("$build/bench/replay" "$capture" quillrun_mysql quillrun quillrun-test)
  say "capturing the statements of one run of $size lines"
  timed "$size" capture 0 env LD_PRELOAD="$build/bench/capture.so" BENCH_CAPTURE_FILE="$capture" \
    "${quillrun_command[@]}"
  # What the capture holds, for the report: statements, fetches, statements with a line feed.
  /usr/bin/python3 - "$capture" >"$results/capture-$size.counts" <<'PY'
import sys
statements = fetches = with_line_feed = 0
with open(sys.argv[1], "rb") as f:
    for header in iter(f.readline, b""):
        if header.startswith(b"E "):
            statements += 1
            if b"\n" in f.read(int(header.split()[2])):
                with_line_feed += 1
            f.read(1)
        elif header.startswith(b"F "):
            fetches += 1
print(statements, fetches, with_line_feed)
PY
  log_lines=$(cat "$run/Parvelion_php/log/"* 2>/dev/null | wc -l)
  echo "$log_lines" >"$results/log-lines-$size"

  for ((r = 1; r <= reps; r++)); do
    # Alternate the order so that neither program always runs on the heels of the other.
    if ((r % 2 == 1)); then order="quillrun replay"; else order="replay quillrun"; fi
    for program in $order; do
      if [ "$program" = quillrun ]; then
        timed "$size" quillrun "$r" "${quillrun_command[@]}"
      else
        timed "$size" replay "$r" "${replay_command[@]}"
      fi
    done
    if [ "$log_cost" = 1 ]; then
      mv "$run/Parvelion_php/log" "$run/Parvelion_php/log.off"
      timed "$size" quillrun-nolog "$r" "${quillrun_command[@]}"
      mv "$run/Parvelion_php/log.off" "$run/Parvelion_php/log"
    fi
  done
  if [ "$profile" = 1 ] && [ "$entry" = "${size_list[0]}" ]; then
    for variant in quillrun replay replay-bind replay-reuse-handle; do
      case $variant in
        quillrun) command=("${quillrun_command[@]}") ;;
        replay) command=("${replay_command[@]}") ;;
        replay-bind) command=("${replay_command[@]}" --bind) ;;
        replay-reuse-handle) command=("${replay_command[@]}" --reuse-handle) ;;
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
  # Reading and parsing the capture alone: part of the replay's time that quillrun does not have.
  (cd "$import" && /usr/bin/time -f '%e %U %S %M' -o "$results/dry-$size.time" \
      "$build/bench/replay" "$capture" - - - --dry 2>/dev/null) || true
  [ "$keep_captures" = 1 ] || rm -f "$capture"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$results/machine.txt"

/usr/bin/python3 bench/report.py "$results" | tee "$results/report.txt"
