#!/usr/bin/env bash
# Follows the README's set-up for running transfers as a service user, as root on this
# machine, and transfers the sample booking file as that user against the test bed's private
# MariaDB server:
#   - installs the built tree with `cmake --install` into a private prefix that stands in for
#     /usr/local, and creates a service user;
#   - runs every command of the README's section "Running it as a service user" (and the
#     wrapper's installation) as written there, with /srv/personnel, the user personnel and
#     the installed paths put under a temporary directory: a command the README no longer
#     holds fails the test;
#   - defines the data source as a system data source in a directory that stands in for /etc
#     (ODBCSYSINI; the machine's own /etc/odbc.ini is never read or written) and lays out the
#     demonstration installation with the installed table scripts;
#   - transfers the sample booking file through the wrapper as that user: a stop (94) at its
#     second line that leaves a journal, the rest by the service unit's command as systemd
#     would start it, after `systemd-analyze verify` of the units; then a wrapper refusing a
#     log directory that belongs to root, the README's mend, and a further file by the cron
#     line in cron's environment (and, as the control, without the cron file's PATH line).
# Checks exit codes, files moved to done/, rows, and log and journal owned by the service user.
#
#   scripts/service-user-test.sh BUILD_DIR TESTBED_DIR
# TESTBED_DIR is a test bed started with scripts/testbed.sh (CTest's fixture starts it). Exit 0
# when every check passes, 1 on a failure (the temporary directory is then kept), 77 when it
# cannot run here (not root, or a tool missing). The user and the temporary directory are
# removed at the end. A check left out for want of a tool prints "service-user-test: SKIPPED: ...".
set -euo pipefail

if [ $# -ne 2 ]; then echo "usage: service-user-test.sh BUILD_DIR TESTBED_DIR" >&2; exit 2; fi
build=$(realpath "$1")
testbed=$(realpath "$2")
sources=$(realpath "$(dirname "$0")/..")
cmake=${CMAKE:-cmake}

note() { echo "service-user-test: $*"; }
fail() { echo "service-user-test: FAILED: $*" >&2; exit 1; }
skip() { note "SKIPPED: $*"; exit 77; }

[ "$(id -u)" = 0 ] || skip "not root: creating a service user needs root"
for tool in useradd userdel runuser install; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
# Another user must be able to run programs at all: not so in a system whose root directory
# has mode 0700 (a chroot unpacked from an archive of a private directory).
runuser -u nobody -- true 2>/dev/null \
  || skip "other users cannot run programs here (/ has mode $(stat -c %a /))"
[ -s "$testbed/testbed.env" ] || fail "$testbed has no testbed.env (start it with scripts/testbed.sh start)"
# shellcheck disable=SC1091
. "$testbed/testbed.env"

# One user per build tree, so that the trees of several checkouts do not meet; one left by an
# earlier run that was killed (its home under /tmp/quillrun-service-user.*) is removed first.
user=qrsvc-$(printf '%s' "$build" | cksum | cut -d' ' -f1)
if id "$user" >/dev/null 2>&1; then
  case $(getent passwd "$user" | cut -d: -f6) in
    /tmp/quillrun-service-user.*) userdel "$user" ;;
    *) fail "a user $user exists already and is not one of this test's" ;;
  esac
fi
# Everything under /tmp, which every user can reach, whatever the modes above the build tree.
work=$(mktemp -d /tmp/quillrun-service-user.XXXXXX)
chmod 755 "$work"
passed=no
cleanup() {
  userdel "$user" >/dev/null 2>&1 || true
  if [ "$passed" = yes ]; then rm -rf "$work"; else echo "service-user-test: files kept in $work" >&2; fi
}
trap cleanup EXIT

prefix=$work/usr-local        # stands in for /usr/local
inst=$work/installation       # stands in for /srv/personnel
etc=$work/etc                 # stands in for /etc: the system data sources
import=$inst/terminal/import
log_dir=$inst/Parvelion_php/log

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log" >&2; fail "cmake --install $build"; }
mkdir -p "$prefix/sbin"      # as /usr/local has it
export PATH=$prefix/sbin:$prefix/bin:$PATH
# The sanitizers of a sanitized build read their suppressions as the service user too.
if [[ ${LSAN_OPTIONS:-} =~ suppressions=([^:]+) ]]; then
  install -m 644 "${BASH_REMATCH[1]}" "$work/lsan.supp"
  export LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$work/lsan.supp}
fi

# ---- the README's commands --------------------------------------------------------------
readme=$sources/README.md
# The command as the README writes it, with this test's places put in.
localize() {
  sed -e "s|/srv/personnel|$inst|g" \
      -e "s|/usr/share/doc/quillrun|$prefix/share/doc/quillrun|g" \
      -e "s|/usr/share/quillrun|$prefix/share/quillrun|g" \
      -e "s|/usr/local|$prefix|g" \
      -e "s|\\bpersonnel\\b|$user|g" <<<"$1"
}
# step COMMAND: COMMAND must stand as a command line of the README; it runs here localized,
# its output in out and its exit status in rc (a cd in this shell itself).
step() {
  grep -qxF -- "    $1" "$readme" || fail "the README has no command line '$1'"
  local command
  command=$(localize "$1")
  echo "+ $command" >>"$work/steps.log"
  if [[ $command == "cd "* ]]; then eval "$command"; rc=0; out=; return; fi
  set +e
  out=$(eval "$command" 2>&1)
  rc=$?
  set -e
  record
}
record() { { [ -z "$out" ] || printf '%s\n' "$out"; echo "[exit $rc]"; } >>"$work/steps.log"; }
must() { step "$1"; [ "$rc" = 0 ] || fail "'$1' exits $rc: $out"; }

must 'useradd --system --user-group --home-dir /srv/personnel --shell /usr/sbin/nologin personnel'
must 'install -d -m 755 /srv/personnel /srv/personnel/Parvelion_php /srv/personnel/terminal'
must 'install -d -o personnel -g personnel -m 750 /srv/personnel/Parvelion_php/log'
must 'install -d -o personnel -g personnel -m 750 /srv/personnel/terminal/import'
must 'install -d -o personnel -g personnel -m 750 /srv/personnel/terminal/import/done'

# The system data source of the README's example, reaching the test bed's server; nothing in
# the service user's home, and no ODBCINI, so only the system one can be found.
mkdir -p "$etc"
install -m 644 "$testbed/odbc/odbcinst.ini" "$etc/odbcinst.ini"
cat >"$etc/odbc.ini" <<INI
[personnel]
Driver  = MariaDB
SERVER  = 127.0.0.1
PORT    = $PORT
CHARSET = latin1
INI
chmod 644 "$etc/odbc.ini"
export ODBCSYSINI=$etc
unset ODBCINI

# The demonstration installation, from the installed table scripts.
sql=$prefix/share/quillrun/sql/mysql
{
  cat "$sql/korpusdb.sql"
  for client in MANDANT1 MANDANT2; do sed "s/@SCHEMA@/$client/g" "$sql/client.sql"; done
  cat "$sql/demo.sql"
} | "$sources/scripts/testbed.sh" sql "$testbed" || fail "laying out the demonstration installation"

must 'cd /srv/personnel/terminal/import'
must 'runuser -u personnel -- cp /usr/share/quillrun/quillrun.cfg.sample quillrun.cfg'
must 'runuser -u personnel -- quillrun-config set quillrun.cfg LOGIN' <<<quillrun
must 'runuser -u personnel -- quillrun-config set quillrun.cfg PASS' <<<quillrun-test
must 'runuser -u personnel -- quillrun-config set quillrun.cfg DATABASE' <<<personnel
[ "$(stat -c '%U %a' quillrun.cfg)" = "$user 600" ] || fail "quillrun.cfg is $(stat -c '%U %a' quillrun.cfg)"

check='runuser -u personnel -- quillrun-config check quillrun.cfg --workdir /srv/personnel/terminal/import'
# The whole help is read (grep -q would stop reading at the match, and the pipe's writer could
# then fail on a closed pipe, which pipefail takes for a missing option).
if quillrun-config --help | grep -F -- --workdir >/dev/null; then
  step "$check"
else
  # A quillrun-config without --workdir checks the connection and the tables only.
  grep -qxF -- "    $check" "$readme" || fail "the README has no command line '$check'"
  note "SKIPPED: quillrun-config has no --workdir: check does not look at the transfer-log directory"
  echo "+ runuser -u $user -- quillrun-config check quillrun.cfg" >>"$work/steps.log"
  set +e
  out=$(runuser -u "$user" -- quillrun-config check quillrun.cfg 2>&1)
  rc=$?
  set -e
  record
fi
[ "$rc" = 0 ] || fail "check as $user exits $rc:
$out"

# The wrapper where the examples put it.
must 'install -m 755 /usr/share/doc/quillrun/examples/quillrun-transfer /usr/local/sbin/'

# ---- transfers ------------------------------------------------------------------------------
# The sample booking file on days that the demonstration installation has day plans for,
# written as its deliverer should: another name, then renamed to bookings.txt.
deliver() {  # DAY (yyyymmdd)
  sed -e "s/20250303/$1/g" \
      -e "s/20250317/$(date -d "$1 +14 days" +%Y%m%d)/; s/20250321/$(date -d "$1 +18 days" +%Y%m%d)/" \
      -e "s/20250305/$(date -d "$1 +2 days" +%Y%m%d)/g" \
      "$prefix/share/doc/quillrun/examples/bookings-sample.txt" \
    | runuser -u "$user" -- sh -c 'cat >bookings.txt.new && mv bookings.txt.new bookings.txt'
}
count() {  # TABLE: its number of rows
  "$sources/scripts/testbed.sh" sql "$testbed" -N -B <<<"SELECT COUNT(*) FROM $1;"
}
owned() {  # FILE: exists and belongs to the service user
  [ -e "$1" ] && [ "$(stat -c %U "$1")" = "$user" ] || fail "$1 is not there or not owned by $user: $(ls -la "$(dirname "$1")")"
}
# The rows one transfer of the sample writes: time bookings and cost-centre changes of
# MANDANT1 and MANDANT2, access bookings, requests, events.
rows() {
  echo "$(count MANDANT1.Kps321Bch) $(count MANDANT2.Kps321Bch) $(count KORPUSDB.Kps402Zpk)" \
       "$(count MANDANT2.KPS382BVF) $(count KORPUSDB.O2009BUCHPROT)"
}
today=$(date +%Y%m%d)
deliver "$today"

# 1. Bookings into MANDANT1 are refused by a trigger, as by a missing privilege: the run stops
# at line 2 (the first time booking there) after committing line 1, and leaves its journal.
"$sources/scripts/testbed.sh" sql "$testbed" <<'SQL' || fail "creating the trigger"
CREATE TRIGGER MANDANT1.Kps321BchClosed BEFORE INSERT ON MANDANT1.Kps321Bch FOR EACH ROW
  SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'bookings closed', MYSQL_ERRNO = 1644;
SQL
transfer='runuser -u personnel -- quillrun-transfer quillrun.cfg /srv/personnel/terminal/import/bookings.txt /srv/personnel/terminal/import/persons.txt done'
step "$transfer"
[ "$rc" = 94 ] && [ -f bookings.txt ] && [ -z "$(ls -A done)" ] \
  && [[ $out == *"quillrun-transfer: exit 94: the run stopped at a line"* ]] \
  || fail "the first transfer as $user: exit $rc, done/ holds '$(ls done)', output: $out"
journals=("$log_dir"/Quillrun-bookings.txt-*.journal)
[ ${#journals[@]} = 1 ] || fail "journals in $log_dir: ${journals[*]}"
owned "${journals[0]}"
owned "$log_dir/QuillrunLog.txt"
grep -qaF "Fehlercode: 94" "$log_dir/QuillrunLog.txt" || fail "the log does not record the stop"
[ "$(rows)" = "0 0 1 0 0" ] || fail "rows after the stop: $(rows), expected the access booking of line 1 alone"
"$sources/scripts/testbed.sh" sql "$testbed" <<<'DROP TRIGGER MANDANT1.Kps321BchClosed;'

# 2. The service unit as the examples give it, with this test's places; systemd's check of
# both units, then its command started as systemd starts it: as User= in WorkingDirectory=,
# with systemd's PATH (/usr/local/bin first) and the unit's environment only. ODBCSYSINI is
# the stand-in for /etc.
units=$work/units
mkdir -p "$units"
for unit in quillrun-transfer.service quillrun-transfer.timer; do
  localize "$(cat "$prefix/share/doc/quillrun/examples/$unit")" >"$units/$unit"
done
sed -i "s|^\\[Service\\]\$|[Service]\\nEnvironment=ODBCSYSINI=$etc|" "$units/quillrun-transfer.service"
if command -v systemd-analyze >/dev/null; then
  out=$(systemd-analyze verify --man=no "$units/quillrun-transfer.timer" "$units/quillrun-transfer.service" 2>&1) \
    && [ -z "$out" ] || fail "systemd-analyze verify of the units for $user: $out"
else
  note "SKIPPED: systemd-analyze is not installed: the units are not verified"
fi
unit_value() { sed -n "s/^$1=//p" "$units/quillrun-transfer.service"; }
[ "$(unit_value User)" = "$user" ] && [ "$(unit_value WorkingDirectory)" = "$import" ] \
  || fail "the service runs as $(unit_value User) in $(unit_value WorkingDirectory)"
sanitizer_env=()
for variable in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -z "${!variable:-}" ] || sanitizer_env+=("$variable=${!variable}")
done
read -ra exec_start <<<"$(unit_value ExecStart)"
echo "+ (the service) ${exec_start[*]}" >>"$work/steps.log"
set +e
out=$(cd "$(unit_value WorkingDirectory)" \
      && env -i PATH="$(localize /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)" "$(unit_value Environment)" \
             "${sanitizer_env[@]}" /usr/sbin/runuser -u "$(unit_value User)" -- "${exec_start[@]}" 2>&1)
rc=$?
set -e
record
moved=(done/bookings.txt.*)
[ "$rc" = 0 ] && [ ! -e bookings.txt ] && [ ${#moved[@]} = 1 ] && [ -f "done/persons.txt.${moved[0]##*.}" ] \
  || fail "the service's transfer: exit $rc, done/ holds '$(ls done)', output: $out"
owned "${moved[0]}"
journals=("$log_dir"/Quillrun-*.journal)
[ ! -e "${journals[0]}" ] || fail "a journal is left after the transfer went through: ${journals[*]}"
grep -qa "bergabe wird bei Zeile 2 fortgesetzt" "$log_dir/QuillrunLog.txt" || fail "the log does not record the resumption at line 2"
# Every line once: MANDANT1's 4 time bookings and 2 cost-centre changes, MANDANT2's 2 time
# bookings, the access bookings of four lines and of the two events (line 1's not twice),
# 2 requests, 2 events.
[ "$(rows)" = "6 2 6 2 2" ] || fail "rows after the transfer: $(rows), expected 6 2 6 2 2"

# 3. A log directory that belongs to root, as one made by root: the wrapper refuses before
# quillrun could run without log and journal; the README's mend gives it back.
deliver "$(date -d "$today -1 day" +%Y%m%d)"
chown root: "$log_dir"
step "$transfer"
[ "$rc" = 2 ] && [ -f bookings.txt ] && [ "$(wc -l <<<"$out")" = 1 ] \
  && [[ $out == "quillrun-transfer: $log_dir is not writable for $user"* ]] \
  || fail "the wrapper with a log directory of root's: exit $rc, output: $out"
must 'chown -R personnel: /srv/personnel/Parvelion_php/log /srv/personnel/terminal/import'

# 4. The cron line as cron runs it: the user's login names, SHELL=/bin/sh, PATH=/usr/bin:/bin,
# then the file's own assignments; first without them, the fault the PATH line mends.
cron_file=$work/quillrun-transfer.cron
localize "$(cat "$prefix/share/doc/quillrun/examples/quillrun-transfer.cron")" >"$cron_file"
cron_line=$(grep -vE '^(#|$|[A-Z_]+=)' "$cron_file")
read -r _ _ _ _ _ cron_user cron_command <<<"$cron_line"
[ "$cron_user" = "$user" ] || fail "the cron line runs as $cron_user"
mapfile -t assignments < <(grep -E '^[A-Z_]+=' "$cron_file")
cron() {  # ASSIGNMENTS...: runs the cron line's command with them; sets rc and out
  echo "+ (cron${*:+, }$*) $cron_command" >>"$work/steps.log"
  set +e
  out=$(env -i HOME="$inst" LOGNAME="$user" USER="$user" SHELL=/bin/sh PATH=/usr/bin:/bin "$@" \
            ODBCSYSINI="$etc" "${sanitizer_env[@]}" /usr/sbin/runuser -u "$cron_user" -- /bin/sh -c "$cron_command" 2>&1)
  rc=$?
  set -e
  record
}
if [ -e /usr/bin/quillrun ] || [ -e /bin/quillrun ]; then
  note "SKIPPED: quillrun is installed in /usr/bin here: the cron line cannot be tried without its PATH"
else
  cron
  [ "$rc" = 2 ] && [ -f bookings.txt ] && [[ $out == *"quillrun is not found on the PATH (/usr/bin:/bin)"* ]] \
    || fail "the cron line without its PATH: exit $rc, output: $out"
fi
before=$(rows)
cron "${assignments[@]}"
moved=(done/bookings.txt.*)
[ "$rc" = 0 ] && [ ! -e bookings.txt ] && [ ${#moved[@]} = 2 ] \
  || fail "the cron line: exit $rc, done/ holds '$(ls done)', output: $out"
[ "$(rows)" != "$before" ] || fail "the cron line's transfer wrote no rows"
owned "$log_dir/QuillrunLog.txt"

passed=yes
cat "$work/steps.log"
note "all checks passed (user $user)"
