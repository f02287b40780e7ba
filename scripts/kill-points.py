#!/usr/bin/python3
"""Helpers of scripts/kill-points.sh; Python 3 from Debian, no other packages.

    kill-points.py journal LOG_DIR
        Prints "COMMITTED IN_DOUBT": the line numbers the transfer journal in LOG_DIR records as
        committed and as in doubt (the commit under way), "-" for what it does not hold.

    kill-points.py kill-at WATCH_PID KILL_PID LOG_DIR CONDITION TIMEOUT
        Watches the transfer journal in LOG_DIR while the process WATCH_PID runs and sends SIGKILL
        to KILL_PID as soon as CONDITION holds:
          commit:L     a commit is under way whose group ends before line L or later
                       (in_doubt.line_number >= L): the journal was just written, the commit sent
                       or about to be
          committed:L  everything before line L is committed and no commit is under way (after
                       the last group: the end of the run, before the journal is removed)
        Prints "killed COMMITTED IN_DOUBT" (the journal seen) and exits 0; prints "ended" and
        exits 3 when WATCH_PID ends first, "timeout" and exit 4 after TIMEOUT seconds.

    kill-points.py report POINTS_TSV
        Prints the table of the kill points (Markdown) and the totals per kind.
"""
import collections
import glob
import hashlib
import os
import signal
import sys
import time


SLOT_SIZE = 65536   # the journal file's two slots (kJournalSlotSize)


def journal_records(data):
    """The intact records of a journal file's bytes, as dictionaries of their keys: each slot holds
    one up to its first NUL byte; a record whose checksum line does not match (one a write is
    putting in place just now) is left out."""
    slots = [data[i:i + SLOT_SIZE] for i in range(0, min(len(data), 2 * SLOT_SIZE), SLOT_SIZE)]
    records = []
    for slot in slots:
        text = slot.split(b"\0", 1)[0]
        body, sep, last = text.rstrip(b"\n").rpartition(b"\n")
        if not sep or not last.startswith(b"checksum="):
            continue
        if hashlib.sha256(body + b"\n").hexdigest().encode() != last[len(b"checksum="):]:
            continue
        values = {}
        for line in body.split(b"\n"):
            key, sep, value = line.partition(b"=")
            if sep:
                values[key.decode("latin-1")] = value.decode("latin-1")
        if "committed.line_number" in values:
            records.append(values)
    return records


def journal_state(log_dir):
    """(committed, in_doubt) line numbers of the newest intact record of the journal in log_dir;
    None when there is none."""
    for path in glob.glob(os.path.join(log_dir, "Quillrun-*.journal")):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            continue
        records = journal_records(data)
        if not records:
            continue
        values = max(records, key=lambda r: int(r.get("sequence", "0")))
        in_doubt = values.get("in_doubt.line_number")
        return int(values["committed.line_number"]), int(in_doubt) if in_doubt else None
    return None


def ended(pid):
    """True when pid has ended (gone, or a zombie not yet reaped by its parent)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except (FileNotFoundError, ProcessLookupError):
        return True
    return stat[stat.rindex(")") + 2] == "Z"


def show(value):
    return "-" if value is None else str(value)


def command_journal(log_dir):
    state = journal_state(log_dir)
    print("- -" if state is None else "%s %s" % (state[0], show(state[1])))
    return 0


def command_kill_at(watch_pid, kill_pid, log_dir, condition, timeout):
    kind, _, number = condition.partition(":")
    limit = int(number)
    if kind not in ("commit", "committed"):
        print("unknown condition " + condition, file=sys.stderr)
        return 2
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        state = journal_state(log_dir)
        if state is not None:
            committed, in_doubt = state
            if (kind == "commit" and in_doubt is not None and in_doubt >= limit) or \
               (kind == "committed" and in_doubt is None and committed >= limit):
                os.kill(kill_pid, signal.SIGKILL)
                print("killed %d %s" % (committed, show(in_doubt)))
                return 0
        if ended(watch_pid):
            print("ended")
            return 3
        time.sleep(0.0005)
    print("timeout")
    return 4


FIELDS = ["kind", "point", "line", "first", "reruns", "rows_lost", "rows_doubled", "target_lost",
          "target_doubled", "target_identical", "notes", "failed"]


def command_report(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            values = text.rstrip("\n").split("\t")
            row = dict(zip(FIELDS, values))
            row["number"] = number
            rows.append(row)
    print("| # | kind | point | line | first exit | reruns (exits) | rows lost | rows doubled | target lost / doubled | notes |")
    print("|---:|---|---|---|---|---|---:|---:|---|---|")
    for r in rows:
        target = "%s / %s%s" % (r["target_lost"], r["target_doubled"],
                                ", identical" if r["target_identical"] == "yes" else ", not byte-identical")
        notes = r["notes"] + ("; **FAILED: %s**" % r["failed"] if r["failed"] else "")
        print("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            r["number"], r["kind"], r["point"], r["line"], r["first"], r["reruns"] or "-", r["rows_lost"],
            r["rows_doubled"], target, notes))
    print()
    print("| kind | points | first exits | reruns | rows lost | rows doubled | target lines lost / doubled "
          "| target byte-identical | failed |")
    print("|---|---:|---|---:|---:|---:|---|---:|---:|")
    kinds = []
    for r in rows:
        if r["kind"] not in kinds:
            kinds.append(r["kind"])
    for kind in kinds + ["all"]:
        group = [r for r in rows if kind in ("all", r["kind"])]
        firsts = collections.Counter(r["first"] for r in group)
        reruns = sum(len(r["reruns"].split(",")) for r in group if r["reruns"])
        print("| %s | %d | %s | %d | %d | %d | %d / %d | %d | %d |" % (
            kind, len(group), ", ".join("%s x%d" % (k, v) for k, v in sorted(firsts.items())), reruns,
            sum(int(r["rows_lost"]) for r in group), sum(int(r["rows_doubled"]) for r in group),
            sum(int(r["target_lost"]) for r in group), sum(int(r["target_doubled"]) for r in group),
            sum(r["target_identical"] == "yes" for r in group), sum(bool(r["failed"]) for r in group)))
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "journal":
        return command_journal(argv[2])
    if len(argv) == 7 and argv[1] == "kill-at":
        return command_kill_at(int(argv[2]), int(argv[3]), argv[4], argv[5], float(argv[6]))
    if len(argv) == 3 and argv[1] == "report":
        return command_report(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
