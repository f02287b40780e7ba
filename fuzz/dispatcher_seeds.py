#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_dispatcher into fuzz/corpus/dispatcher/.

An input of the dispatcher target is the source text followed by the choices that the target
reads from the end backwards (dialect, options, schema, connect, rules with their answers);
this script lays out those choices for realistic runs, so that a change of the target's input
layout means running it again:  python3 fuzz/dispatcher_seeds.py
"""
import os

PATTERNS = ["", "", "", "SELECT", "INSERT", "UPDATE", "DELETE", "KPS110LIZ", "KPS301ASW", "KPS112MND",
            "KPS500JOB", "Kps401Zls", "Kps402Zpk", "KPS321BCH", "KPS382BVF", "Kps131Fcd", "Kps140Azv",
            "Kps310Bsv", "Kps311Zuo", "Kps321Bch", "Kps327Tag", "Kps329Ztg", "Kps405Zzs", "BchZpk", "FcdPri",
            "TagTgb", "ZzsNum", "MANDANT", "FcdUeb", "BUCHPROT"]
VALUES = ["0", "1", "2", "25", "99", "100", "-1", "32767", "32768", "2147483648", "MANDANT1", "MANDANT2", "KPS01",
          "00004711", "1001", "20240115", "20240229", "05.89", "05.90", "06.00", "4711", "Meier, Anna", "", "a'b",
          "x\\", "ZKO1", "0800", "1 1", "M1'; --", "MANDANT1#X", "\xdcbergabe"]
STATES = ["HY000", "42S22", "23000", "01004", "08S01", "24000", "42000", "S0002", "22007", "22001"]
NATIVES = [0, 1, -1, 100, 904, 207, 1062, 2627, 1, -803, 3113, 2601, 1146, 942, 242, 1292, 1406, 12899, 1830]
DIALECTS = ["ORACLE", "MSSQL", "MYSQL"]
ACTIONS = {"rows": 0, "no-row": 4, "no-data": 5, "info": 6, "error": 7, "error-nodiag": 8, "fetch-error": 9}


class Raw(str):
    """A value that the target draws from the front of its input rather than from VALUES."""


def value_byte(value):
    if value is None:
        return 0
    if isinstance(value, Raw):
        return 200
    b = VALUES.index(value)
    while b < 24:
        b += len(VALUES)
    return b


def diag(native, state):
    return [1, NATIVES.index(native), STATES.index(state)]


def seed(lines, dialect="ORACLE", schema=True, verbose=False, script_fails=False, connect=None, alloc=None,
         rules=()):
    """rules: (pattern, times, action, detail); detail is a list of rows for "rows", a
    (native, state) pair for info/error/fetch-error, None otherwise."""
    chosen = [DIALECTS.index(dialect)]
    options = (1 if verbose else 0) | (2 if script_fails else 0) | (0x80 if alloc else 0)
    chosen.append(options)
    connect_choice = {None: 0, "manager": 29, "info": 30, "error": 31}[connect]
    chosen.append((1 if schema else 0) | connect_choice << 1)
    if alloc:
        chosen += [alloc[0], alloc[1]]
    chosen.append(len(rules))
    raw_front = ""   # drawn values, each ended by a backslash and one more character
    for pattern, times, action, detail in rules:
        chosen += [PATTERNS.index(pattern), times, ACTIONS[action]]
        if action == "rows":
            chosen.append(len(detail) - 1)
            for row in detail:
                chosen.append(len(row) - 1)
                chosen += [value_byte(v) for v in row]
                raw_front += "".join(v.replace("\\", "\\\\") + "\\x" for v in row if isinstance(v, Raw))
        elif action in ("info", "error", "fetch-error"):
            chosen += diag(*detail)
    return (raw_front + lines).encode("latin-1") + bytes(reversed(chosen))


RESOLVED = ("KPS301ASW", 0, "rows", [["00004711", "MANDANT1", "Meier, Anna"]])
VERSION_NEW = ("KPS110LIZ", 0, "rows", [["06.00"]])
VERSION_OLD = ("KPS110LIZ", 0, "rows", [["05.89"]])
FUNCTION = ("Kps131Fcd", 0, "rows", [["1", "0", "0"]])
ACTIVE = ("Kps310Bsv", 0, "rows", [["1"]])
ASSIGNMENT = ("Kps311Zuo", 0, "rows", [["2", "4711"]])
NOT_BOOKED = ("Kps321Bch", 1, "no-row", None)

SEEDS = {
    "time_and_access_40p_oracle": seed(
        "1001,,20240115,073000,,T01,1,001,,,1,1,,,,40p,\n", "ORACLE",
        rules=[VERSION_NEW, RESOLVED, ACTIVE, FUNCTION, ASSIGNMENT, NOT_BOOKED,
               ("Kps401Zls", 0, "rows", [["ZKO1"]])]),
    "time_40p_mssql_verbose": seed(
        "1002,,20240115,074500,,T01,1,001,4711,,1,,,,,40p,\r\n", "MSSQL", verbose=True,
        rules=[VERSION_NEW, RESOLVED, ACTIVE, ("Kps131Fcd", 0, "rows", [["1", "2", "0"]]), ASSIGNMENT, NOT_BOOKED]),
    "day_message_40p_mysql": seed(
        "1002,,20240115,081000,,T02,1,K01,,,1,,,,,40p,\n", "MYSQL",
        rules=[VERSION_NEW, RESOLVED, ACTIVE, ("FcdPri", 0, "rows", [["2", "0"]]),
               ("Kps327Tag", 0, "rows", [["25", "1"]]), ("FcdUeb", 0, "no-row", None),
               ("Kps131Fcd", 0, "rows", [["2", "0", "1"]]), ASSIGNMENT,
               ("Kps329Ztg", 0, "rows", [["20240229"]]), ("Kps321Bch", 1, "rows", [["00004711"]]),
               ("Kps321Bch", 2, "no-row", None)]),
    "time_insert_fails_oracle": seed(
        "1001,,20240115,073000,,T01,1,001,,,1,,,,,40p,\n1001,,20240115,080000,,T01,1,001,,,1,,,,,40p,\n",
        "ORACLE",
        rules=[VERSION_NEW, RESOLVED, ACTIVE, FUNCTION, ASSIGNMENT, NOT_BOOKED,
               ("BchZpk", 1, "error", (904, "42S22")), ("KPS321BCH", 1, "error", (2627, "23000"))]),
    "cost_centre_50p_mysql": seed(
        "1001,,20240115,100000,,T01,1,050,5555,,,,,,,50p,\n", "MYSQL",
        rules=[VERSION_NEW, RESOLVED, ("Kps131Fcd", 0, "rows", [["25", "1", "0"]]), ASSIGNMENT]),
    "access_62p_mssql": seed(
        "1001,,20240115,100500,,T02,2,,,,,,34,12,,62p,\n", "MSSQL",
        rules=[VERSION_NEW, ("Kps405Zzs", 0, "rows", [["2"]]), ("Kps401Zls", 0, "rows", [[None]])]),
    "event_dta_oracle": seed(
        "2001,,20240115,090500,,T02,1,007,,,,,205,,,dta,\n", "ORACLE",
        rules=[VERSION_NEW, ("BUCHPROT", 0, "error", (1, "23000")), ("Kps402Zpk", 0, "info", (0, "01004"))]),
    "access_dta_without_badge": seed(",,20240115,091000,,T02,1,007,,,,,017,,,dta,\n", "MYSQL", rules=[VERSION_NEW]),
    "request_script_call_mysql": seed(
        "2001,,20240115,091000,,T02,1,U01,,,,,100,,,dta,20240129-20240202\n"
        "2002,,20240115,091500,,T02,1,U02,,,,,100,,,dta,20240129-20240129-0800#\n", "MYSQL",
        rules=[VERSION_OLD, ("KPS301ASW", 1, "rows", [["00004711", "MANDANT1", "Meier, Anna"]]),
               ("KPS301ASW", 1, "rows", [["4711", "MANDANT2", "Meier, Anna"]])]),
    "request_job_flag_fails_oracle": seed(
        "2001,,20240115,091000,,T02,1,U01,,,,,100,,,dta,20240129-20240202\n", "ORACLE", script_fails=True,
        rules=[VERSION_NEW, RESOLVED, ("KPS500JOB", 0, "error-nodiag", None)]),
    "request_version_unreadable_mssql": seed(
        "2001,,20240115,091000,,T02,1,U01,,,,,100,,,dta,20240129-20240202\n", "MSSQL", script_fails=True,
        rules=[("KPS110LIZ", 0, "fetch-error", (3113, "08S01")), RESOLVED]),
    "badge_schema_invalid": seed(
        "1001,,20240115,073000,,T01,1,001,,,1,,,,,40p,\n", "ORACLE",
        rules=[VERSION_NEW, ("KPS301ASW", 0, "rows", [["00004711", "M1'; --", "x\\"]])]),
    "quotes_in_fields_mysql": seed(
        "10'01\\,,20240115,073000,,T'01,1,0'1,4\\7,,1,U,,,,40p,\n", "MYSQL",
        rules=[VERSION_NEW, ("KPS301ASW", 0, "rows", [["a'b", "MANDANT1", "x\\"]]), ACTIVE, FUNCTION,
               ("Kps311Zuo", 0, "rows", [["1", "a'b"]]), NOT_BOOKED]),
    "alloc_fails": seed(
        "1001,,20240115,073000,,T01,1,001,,,1,1,,,,40p,\n", "MSSQL", alloc=(3, 2),
        rules=[VERSION_NEW, RESOLVED]),
    "answers_in_order": seed(
        "1001,,20240115,073000,,T01,1,001,,,1,1,,,,40p,\n", "ORACLE",
        rules=[("", 1, "rows", [["05.90"]]), ("", 1, "rows", [["00004711", "MANDANT2", "Meier, Anna"]]),
               ("", 1, "rows", [["1"]]), ("", 1, "error-nodiag", None), ("", 1, "no-data", None)]),
    # Regression: the module-version query failed without a diagnostic record, which reads as
    # a delivered row, and the version was read from a row that was not there.
    "crash_query_failure_without_diagnostic": seed(
        "2001,,20240116,091000,,T02,1,U01,,,,,100,,,dta,20240129-20240202\n", "MSSQL",
        rules=[("", 1, "error-nodiag", None), ("KPS301ASW", 1, "error", (0, "HY000"))]),
    # Regression: a day message's next day with a target working time that is no date
    # yyyymmdd; the booking's timestamp was cut from a text too short for it.
    "crash_day_message_next_day_not_a_date": seed(
        "1001,,20240116,073000,,T01,1,K01,,,1,,,,,40p,\n", "ORACLE",
        rules=[VERSION_NEW, RESOLVED, ACTIVE, ("Kps327Tag", 0, "no-row", None),
               ("Kps131Fcd", 0, "rows", [["1", "0", "1"]]), ASSIGNMENT, ("Kps329Ztg", 0, "rows", [["06.00"]])]),
    # Regression: a client schema name with '$' reaches the request command escaped, which the
    # target's check of the command did not expect.
    "crash_request_schema_with_dollar": seed(
        "2001,,20240115,091000,,T02,1,U01,,,,,100,,,dta,20240129-20240202\n", "MYSQL",
        rules=[VERSION_OLD, ("KPS301ASW", 1, "rows", [["00004711", Raw("MANDANT1$X"), "Meier, Anna"]])]),
    "connect_with_note": seed("1001,,20240115,100500,,T02,2,,,,,,34,12,,62p,\n", "MYSQL", connect="info"),
    "connect_fails": seed("1001,,20240115,100500,,T02,2,,,,,,34,12,,62p,\n", "ORACLE", connect="error"),
    # The line reader's paths: a byte-order mark and CR line ends, a line longer than the read
    # room between two bookings, lines holding a NUL byte.
    "reader_mark_and_cr_mysql": seed(
        "\xef\xbb\xbf1001,,20240115,073000,,T01,1,001,,,1,1,,,,40p,\r1001,,20240115,080000,,T01,1,001,,,1,,,,,40p,\r"
        "1001,,20240115,100500,,T02,2,,,,,,34,12,,62p,\r\n", "MYSQL",
        rules=[VERSION_NEW, RESOLVED, ACTIVE, FUNCTION, ASSIGNMENT, ("Kps321Bch", 0, "no-row", None)]),
    "reader_over_long_line_oracle": seed(
        "1001,,20240115,073000,,T01,1,001,,,1,,,,,40p,\n1001,,20240115,080000,,T" + "x" * 520 +
        ",1,001,,,1,,,,,40p,\n2001,,20240115,090500,,T02,1,007,,,,,205,,,dta,\n", "ORACLE",
        rules=[VERSION_NEW, RESOLVED, ACTIVE, FUNCTION, ASSIGNMENT, ("Kps321Bch", 0, "no-row", None)]),
    "reader_nul_lines_mssql": seed(
        "\x001001,,20240115,073000,,T01,1,001,,,1,,,,,40p,\n1001,,20240115,0800\x0000,,T01,1,001,,,1,,,,,40p,\n"
        "1001,,20240115,100500,,T02,2,,,,,,34,12,,62p,\n", "MSSQL", verbose=True,
        rules=[VERSION_NEW, ("Kps405Zzs", 0, "rows", [["2"]])]),
    # Values the database refuses: a time booking's insert fails with a data exception, the
    # line is refused and the next one is booked; an event's write likewise.
    "time_insert_refused_mssql": seed(
        "1001,,17000115,073000,,T01,1,001,,,1,,,,,40p,\n1001,,20240115,080000,,T01,1,001,,,1,,,,,40p,\n"
        "2001,,20240115,090500,,T02,1,007,,,,,205,,,dta,\n", "MSSQL",
        rules=[VERSION_NEW, RESOLVED, ACTIVE, FUNCTION, ASSIGNMENT, ("Kps321Bch", 0, "no-row", None),
               ("KPS321BCH", 1, "error", (242, "22007")), ("BUCHPROT", 1, "error", (1292, "22007"))]),
    "time_insert_refused_oracle_hy000": seed(
        "1001,,20240115,073000,,T01,1,001,,,1,,,,,40p,\n1001,,20240115,080000,,T01,1,001,,,1,,,,,40p,\n", "ORACLE",
        rules=[VERSION_NEW, RESOLVED, ACTIVE, FUNCTION, ASSIGNMENT, ("Kps321Bch", 0, "no-row", None),
               ("BchZpk", 1, "error", (12899, "HY000")), ("KPS321BCH", 1, "error", (1830, "HY000"))]),
    "short_and_unknown_lines": seed("1,2,3\n1001,,20240115,073000,,T01,1,001,,,,,,,,99p,\n\n", "MSSQL"),
}

if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "dispatcher")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print(f"{len(SEEDS)} seeds in {out}")
