#!/usr/bin/env bash
# The private MariaDB server and ODBC configuration that the tests and the demonstration run
# against. Everything lives in one directory DIR; the system's own MariaDB service and its
# configuration under /etc/mysql are never used.
#
#   testbed.sh start  DIR [SCRIPTED_DRIVER]  start the server (or reuse the one running from DIR),
#                                            create the SQL user, write the ODBC configuration
#   testbed.sh stop   DIR [--force]          shut the server down if the last start started it
#                                            (--force: whoever started it)
#   testbed.sh status DIR                    exit 0 and print pid and port when it runs, else exit 3
#   testbed.sh sql    DIR [client args...]   run the mariadb client as the server's root over the
#                                            socket, SQL from standard input, latin1 both ways
#
# Layout of DIR:
#   data/            data directory (created with mariadb-install-db on the first start)
#   tmp/             the server's temporary files (so a small /tmp does not matter)
#   mysqld.sock      unix socket (a short path under /tmp instead when DIR is too long for one)
#   mysqld.pid       pid file;  mysqld.err  error log;  port  the loopback TCP port in use
#   install-db.log, mysqld.out   output of the data directory's creation and of the server
#   started-by-us    present while the server runs because the last `start` started it
#   odbc/odbcinst.ini, odbc/odbc.ini   drivers [MariaDB] (and [QuillrunScripted] when a scripted
#                    driver is given) and data sources [quillrun_mysql] (and [quillrun_scripted]);
#                    used through ODBCSYSINI=DIR/odbc ODBCINI=DIR/odbc/odbc.ini
#   testbed.env      PORT=, SOCKET=, ODBCSYSINI=, ODBCINI= for scripts to source
#
# The SQL user quillrun / quillrun-test has all privileges from 127.0.0.1 and localhost.
# Tables are found case-insensitively (lower_case_table_names=1), as the statements spell the
# same table in different letter cases. Texts travel as latin1 (the bytes of Windows-1252).
# QUILLRUN_TESTBED_LOWER_CASE_TABLE_NAMES=0 gives a server that does not (to test that
# quillrun-config check finds it); a data directory keeps the setting it was created with, so
# such a server needs a DIR of its own and the variable at every start.
set -euo pipefail

readonly SQL_USER=quillrun
readonly SQL_PASSWORD=quillrun-test
# QUILLRUN_TESTBED_FIRST_PORT moves the range of 200 ports, so that test beds of several checkouts
# on one machine never take a port another one's killed server is about to be started on again.
readonly FIRST_PORT=${QUILLRUN_TESTBED_FIRST_PORT:-33306}
readonly LAST_PORT=$((FIRST_PORT + 199))
readonly LOWER_CASE_TABLE_NAMES=${QUILLRUN_TESTBED_LOWER_CASE_TABLE_NAMES:-1}
readonly START_TIMEOUT=60
readonly STOP_TIMEOUT=60

die() { echo "testbed: $*" >&2; exit 1; }

usage() {
  echo "usage: testbed.sh start DIR [SCRIPTED_DRIVER] | stop DIR [--force] | status DIR | sql DIR [client args...]" >&2
  exit 2
}

# The socket lives in DIR unless that path would exceed the 107 bytes a unix socket path may have.
socket_path() {
  local dir=$1
  if [ $((${#dir} + 12)) -le 100 ]; then
    echo "$dir/mysqld.sock"
  else
    echo "/tmp/quillrun-testbed-$(printf '%s' "$dir" | cksum | cut -d' ' -f1).sock"
  fi
}

# True while pid is a running server process (not ended, not a pid reused by another program).
is_server() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # Fields 2 and 3: "(name)" and the state, Z for an ended process not yet reaped.
  case $stat in "$1 (mariadbd) Z"*) return 1 ;; "$1 (mariadbd) "*) return 0 ;; *) return 1 ;; esac
}

# The pid of the server running from DIR; fails when the pid file is missing or stale.
server_pid() {
  local pidfile=$1/mysqld.pid pid
  [ -s "$pidfile" ] || return 1
  pid=$(tr -dc '0-9' <"$pidfile")
  [ -n "$pid" ] && is_server "$pid" || return 1
  echo "$pid"
}

admin() {
  local dir=$1; shift
  mariadb-admin --no-defaults --user="$(id -un)" --socket="$(socket_path "$dir")" \
    --connect-timeout=5 "$@"
}

answers() { admin "$1" ping >/dev/null 2>&1; }

# True when something listens on the loopback port.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

client() {
  local dir=$1; shift
  mariadb --no-defaults --user="$(id -un)" --socket="$(socket_path "$dir")" \
    --default-character-set=latin1 "$@"
}

odbc_driver_path() {
  local f
  for f in /usr/lib/*/odbc/libmaodbc.so /usr/lib/odbc/libmaodbc.so /usr/lib64/libmaodbc.so; do
    [ -e "$f" ] && { echo "$f"; return 0; }
  done
  f=$(dpkg -L odbc-mariadb 2>/dev/null | grep '/libmaodbc\.so$' | head -n 1 || true)
  if [ -z "$f" ] || [ ! -e "$f" ]; then
    die "the MariaDB ODBC driver (package odbc-mariadb) is not installed"
  fi
  echo "$f"
}

# Server options shared by the first initialisation and every start. lower_case_table_names can
# only be chosen when the data directory is created, so both must agree.
server_options() {
  local dir=$1 datadir=$2
  printf '%s\n' \
    --datadir="$datadir" \
    --tmpdir="$dir/tmp" \
    --user="$(id -un)" \
    --lower-case-table-names="$LOWER_CASE_TABLE_NAMES" \
    --character-set-server=latin1 \
    --collation-server=latin1_german1_ci \
    --innodb-buffer-pool-size=64M \
    --innodb-log-file-size=16M \
    --innodb-use-native-aio=0 \
    --skip-name-resolve
}

init_data_dir() {
  local dir=$1 opts
  [ -d "$dir/data/mysql" ] && return 0
  rm -rf "$dir/data" "$dir/data.new"
  mapfile -t opts < <(server_options "$dir" "$dir/data.new")
  if ! TMPDIR="$dir/tmp" mariadb-install-db --no-defaults "${opts[@]}" \
      --auth-root-authentication-method=socket --skip-test-db >"$dir/install-db.log" 2>&1; then
    tail -n 30 "$dir/install-db.log" >&2
    rm -rf "$dir/data.new"
    die "mariadb-install-db failed (log: $dir/install-db.log)"
  fi
  mv "$dir/data.new" "$dir/data"
}

# Starts the server on the given port and waits until it answers. Returns 0 when it answers,
# 2 when the port was taken, 1 on any other failure (the error log tail is printed).
launch() {
  local dir=$1 port=$2 sock opts log_start pid i
  sock=$(socket_path "$dir")
  mapfile -t opts < <(server_options "$dir" "$dir/data")
  rm -f "$sock" "$dir/mysqld.pid"
  touch "$dir/mysqld.err"
  log_start=$(($(wc -l <"$dir/mysqld.err") + 1))
  # The server gets its own session and no inherited descriptors, so that a caller that waits
  # for its child's output (a test runner) does not wait for the server too.
  setsid mariadbd --no-defaults "${opts[@]}" \
    --port="$port" --bind-address=127.0.0.1 --socket="$sock" \
    --pid-file="$dir/mysqld.pid" --log-error="$dir/mysqld.err" \
    </dev/null >>"$dir/mysqld.out" 2>&1 &
  pid=$!
  for ((i = 0; i < START_TIMEOUT * 4; i++)); do
    if answers "$dir"; then
      return 0
    fi
    # The launched process is this script's child, which bash reaps as soon as it ends.
    if ! kill -0 "$pid" 2>/dev/null; then
      # setsid may have forked: the server's own pid is in the pid file once it runs.
      if server_pid "$dir" >/dev/null; then
        pid=$(server_pid "$dir")
        continue
      fi
      if tail -n "+$log_start" "$dir/mysqld.err" | grep -qiE 'Address already in use|Bind on TCP/IP port'; then
        return 2
      fi
      tail -n "+$log_start" "$dir/mysqld.err" | tail -n 30 >&2
      echo "testbed: the server ended during start-up (log: $dir/mysqld.err)" >&2
      return 1
    fi
    sleep 0.25
  done
  tail -n "+$log_start" "$dir/mysqld.err" | tail -n 30 >&2
  echo "testbed: the server did not answer within ${START_TIMEOUT}s (log: $dir/mysqld.err)" >&2
  pid=$(server_pid "$dir" || echo "$pid")
  kill "$pid" 2>/dev/null || true
  return 1
}

start_server() {
  local dir=$1 port rc previous=""
  init_data_dir "$dir"
  [ -s "$dir/port" ] && previous=$(tr -dc '0-9' <"$dir/port")
  # The port of the last start first, so that the ODBC configuration stays the same.
  for port in $previous $(seq "$FIRST_PORT" "$LAST_PORT"); do
    port_in_use "$port" && continue
    rc=0
    launch "$dir" "$port" || rc=$?
    case $rc in
      0) echo "$port" >"$dir/port"; return 0 ;;
      2) continue ;;
      *) exit 1 ;;
    esac
  done
  die "no free loopback port between $FIRST_PORT and $LAST_PORT"
}

create_sql_user() {
  local dir=$1
  client "$dir" <<SQL
CREATE USER IF NOT EXISTS '$SQL_USER'@'127.0.0.1' IDENTIFIED BY '$SQL_PASSWORD';
CREATE USER IF NOT EXISTS '$SQL_USER'@'localhost' IDENTIFIED BY '$SQL_PASSWORD';
ALTER USER '$SQL_USER'@'127.0.0.1' IDENTIFIED BY '$SQL_PASSWORD';
ALTER USER '$SQL_USER'@'localhost' IDENTIFIED BY '$SQL_PASSWORD';
GRANT ALL PRIVILEGES ON *.* TO '$SQL_USER'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$SQL_USER'@'localhost' WITH GRANT OPTION;
SQL
}

write_configuration() {
  local dir=$1 scripted=$2 port sock
  port=$(cat "$dir/port")
  sock=$(socket_path "$dir")
  {
    echo "[MariaDB]"
    echo "Description = MariaDB Connector/ODBC"
    echo "Driver      = $(odbc_driver_path)"
    if [ -n "$scripted" ]; then
      echo
      echo "[QuillrunScripted]"
      echo "Description = Scripted driver standing in for Oracle and SQL Server"
      echo "Driver      = $scripted"
    fi
  } >"$dir/odbc/odbcinst.ini.new"
  {
    echo "[quillrun_mysql]"
    echo "Description = Private MariaDB server of the test bed"
    echo "Driver      = MariaDB"
    echo "SERVER      = 127.0.0.1"
    echo "PORT        = $port"
    echo "CHARSET     = latin1"
    if [ -n "$scripted" ]; then
      echo
      echo "[quillrun_scripted]"
      echo "Description = Scripted driver"
      echo "Driver      = QuillrunScripted"
    fi
  } >"$dir/odbc/odbc.ini.new"
  {
    echo "PORT=$port"
    echo "SOCKET=$sock"
    echo "ODBCSYSINI=$dir/odbc"
    echo "ODBCINI=$dir/odbc/odbc.ini"
  } >"$dir/testbed.env.new"
  mv "$dir/odbc/odbcinst.ini.new" "$dir/odbc/odbcinst.ini"
  mv "$dir/odbc/odbc.ini.new" "$dir/odbc/odbc.ini"
  mv "$dir/testbed.env.new" "$dir/testbed.env"
}

cmd_start() {
  local dir=$1 scripted=${2:-}
  if [ -n "$scripted" ]; then
    [ -e "$scripted" ] || echo "testbed: note: scripted driver $scripted does not exist (yet)" >&2
    scripted=$(realpath -m "$scripted")
  fi
  mkdir -p "$dir/odbc" "$dir/tmp"
  if server_pid "$dir" >/dev/null && answers "$dir"; then
    # Somebody else's start: the matching stop must leave it running.
    rm -f "$dir/started-by-us"
    echo "testbed: reusing the server running from $dir (pid $(server_pid "$dir"), port $(cat "$dir/port"))"
  else
    start_server "$dir"
    server_pid "$dir" >"$dir/started-by-us"
    echo "testbed: server started from $dir (pid $(server_pid "$dir"), port $(cat "$dir/port"))"
  fi
  create_sql_user "$dir"
  write_configuration "$dir" "$scripted"
}

cmd_stop() {
  local dir=$1 force=${2:-} pid i
  if ! pid=$(server_pid "$dir"); then
    rm -f "$dir/started-by-us"
    echo "testbed: no server running from $dir"
    return 0
  fi
  if [ ! -e "$dir/started-by-us" ] && [ "$force" != "--force" ]; then
    echo "testbed: server from $dir was running before the last start; left running (stop DIR --force stops it)"
    return 0
  fi
  admin "$dir" shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
  for ((i = 0; i < STOP_TIMEOUT * 4; i++)); do
    is_server "$pid" || break
    sleep 0.25
  done
  if is_server "$pid"; then
    die "server pid $pid did not end within ${STOP_TIMEOUT}s (log: $dir/mysqld.err)"
  fi
  rm -f "$dir/started-by-us" "$(socket_path "$dir")"
  echo "testbed: server from $dir stopped"
}

cmd_status() {
  local dir=$1 pid
  if pid=$(server_pid "$dir") && answers "$dir"; then
    echo "running: pid $pid, port $(cat "$dir/port"), socket $(socket_path "$dir")"
    return 0
  fi
  echo "not running"
  return 3
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
shift 2
case $dir in /*) ;; *) dir="$(pwd)/$dir" ;; esac
dir=${dir%/}

case $command in
  start)  [ $# -le 1 ] || usage; cmd_start "$dir" "${1:-}" ;;
  stop)   [ $# -le 1 ] || usage; cmd_stop "$dir" "${1:-}" ;;
  status) [ $# -eq 0 ] || usage; cmd_status "$dir" ;;
  sql)    client "$dir" "$@" ;;
  *)      usage ;;
esac
