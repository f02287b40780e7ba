#!/usr/bin/env bash
# Runs the programs of the Windows build (scripts/build-windows.sh) on this machine under Wine,
# in a private Wine prefix: never ~/.wine, never a prefix of somebody else.
#
#   wine.sh start DIR                    create the prefix DIR when it is missing and keep a
#                                        Wine server running for it (or reuse the running one)
#   wine.sh stop  DIR                    end the prefix's Wine server, and every program still
#                                        running in it, if the last start started it
#   wine.sh run   DIR PROGRAM [ARG...]   run PROGRAM (a .exe) in the current directory; exits with
#                                        the program's exit status (-1 shows as 255, as on Linux)
#
# `run` without a `start` before it starts the prefix itself; that Wine server ends on its own a
# minute after the last program. Tests start the prefix once before and stop it after the test
# run (tests/windows/CMakeLists.txt), because a prefix costs seconds to create and Wine's
# background programs (services, device manager) take a second to start, while a program
# started in a running prefix takes a few tens of milliseconds.
#
# The programs reach databases as the Linux build does: Wine's ODBC32.DLL hands every call to the
# machine's unixODBC, which reads ODBCSYSINI and ODBCINI from this script's environment (for the
# test bed: scripts/testbed.sh writes them into DIR/testbed.env). Wine's own messages are off
# (WINEDEBUG=-all unless set); standard input, output and error are the program's, byte for byte
# when they are files or pipes. On a terminal Wine stands in for the Windows console and shows
# the program's Windows-1252 text as the terminal's UTF-8.
set -euo pipefail

readonly WINE=${QUILLRUN_WINE:-/usr/lib/wine/wine64}
readonly WINESERVER=${QUILLRUN_WINESERVER:-/usr/lib/wine/wineserver64}
# How long a Wine server that `run` started stays after the last program ended, in seconds.
readonly RUN_PERSISTENCE=60

die() { echo "wine: $*" >&2; exit 1; }

usage() {
  echo "usage: wine.sh start DIR | stop DIR | run DIR PROGRAM [ARG...]" >&2
  exit 2
}

# The environment every Wine call of this script gets.
use_prefix() {
  [ -x "$WINE" ] && [ -x "$WINESERVER" ] ||
    die "Wine is not installed ($WINE, $WINESERVER; package wine64, scripts/install-deps.sh)"
  export WINEPREFIX=$1
  export WINELOADER=$WINE
  export WINEDEBUG=${WINEDEBUG:--all}
  # Wine's .NET and HTML engines are not installed; without this, creating the prefix would
  # look for them and offer to download them.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  # No display: the console programs need none, and no window may ever wait for a click.
  unset DISPLAY WAYLAND_DISPLAY
}

# Starts the prefix's Wine server (persistence: -p keeps it until stopped, -pN for N seconds after
# the last program), creates the prefix when it is new and starts Wine's background programs.
# Returns 0 when this call started the server, 3 when one was running already.
start_prefix() {
  local dir=$1 persistence=$2 rc=0
  mkdir -p "$dir"
  # Every output of the Wine server and of wineboot goes to /dev/null, and they get no terminal:
  # a background program of Wine that kept a caller's pipe open would keep a test runner
  # waiting for its end.
  "$WINESERVER" "$persistence" </dev/null >/dev/null 2>&1 || rc=$?
  case $rc in
    0) ;;
    2) return 3 ;;  # a server runs for this prefix already, with its background programs
    *) die "the Wine server did not start for $dir (exit $rc)" ;;
  esac
  if ! setsid "$WINE" wineboot </dev/null >/dev/null 2>&1; then
    die "wineboot failed for the prefix $dir"
  fi
}

cmd_start() {
  local dir=$1 rc=0
  start_prefix "$dir" -p || rc=$?
  if [ $rc = 0 ]; then
    touch "$dir/started-by-quillrun"
    echo "wine: prefix $dir ready, Wine server started"
  elif [ -e "$dir/started-by-quillrun" ]; then
    echo "wine: prefix $dir ready, its Wine server runs since an earlier start"
  else
    # Somebody else's server (or one that `run` started): the matching stop leaves it running.
    echo "wine: prefix $dir ready, reusing its running Wine server"
  fi
}

cmd_stop() {
  local dir=$1
  if [ ! -e "$dir/started-by-quillrun" ]; then
    echo "wine: the Wine server of $dir was not started by the last start; left alone"
    return 0
  fi
  # -k ends the server of this prefix only, and with it every program of the prefix.
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
  rm -f "$dir/started-by-quillrun"
  echo "wine: Wine server of $dir stopped"
}

cmd_run() {
  local dir=$1 program=$2
  shift 2
  [ -f "$program" ] || die "no program $program"
  # Asking for a server costs a few milliseconds when one runs, and starts one when none does.
  start_prefix "$dir" "-p$RUN_PERSISTENCE" || true
  exec "$WINE" "$program" "$@"
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
shift 2
case $dir in /*) ;; *) dir="$(pwd)/$dir" ;; esac
dir=${dir%/}
use_prefix "$dir"

case $command in
  start) [ $# -eq 0 ] || usage; cmd_start "$dir" ;;
  stop)  [ $# -eq 0 ] || usage; cmd_stop "$dir" ;;
  run)   [ $# -ge 1 ] || usage; cmd_run "$dir" "$@" ;;
  *)     usage ;;
esac
