#!/usr/bin/python3
"""Generates a benchmark installation and a booking file for quillrun.

    generate.py --lines N --out DIR [--terminal-day] [--schemas 4] [--persons 1500] [--seed 1]
                [--today yyyymmdd]

DIR receives:
  data/*.tsv      rows of every table the installation fills (latin1, tab-separated, \\N for NULL)
  load.sql        creates the client schemas' names in KORPUSDB and loads the tsv files with
                  LOAD DATA LOCAL INFILE; run it after sql/mysql/korpusdb.sql and client.sql for
                  every schema in schemas.txt
  schemas.txt     the client schema names, one a line
  bookings.txt    N booking lines as the terminals write them (latin1)
  mix.txt         what the lines are: counts per kind

The installation does not depend on N, so runs of different sizes meet the same database; only
the booking tables also hold the rows of the lines that an earlier transfer wrote already (the
share ALREADY_BOOKED_SHARE of the time bookings, found as duplicates by the run). The booking days are the last days up to --today; more lines cover more days (about 36,000 lines a
day, at most 28 days), so every size has the same mix of kinds. The same seed gives the same
files.

With --terminal-day the booking file is instead what one time terminal (T01, also reading access
badges) writes in one day, --today: N lines from N/3 badges of the persons of the first client,
each badge seen two to four times (arrival and departure; a third booking: a cost-centre change,
an errand or a day message; or a break and its end). Every badge resolves, nothing is malformed,
sent twice or booked already, so the file shows what repeated lookups of the same persons cost.
"""
import argparse
import datetime as dt
import os
import random

LINES_PER_DAY = 36000
MAX_DAYS = 28
HISTORY_DAYS = 10          # days of earlier bookings already in the booking tables
PLAN_BEFORE = 60           # day plan and day records cover today - 60 .. today + 60
PLAN_AFTER = 60

SCHEMA_NAMES = ["WERK_NORD", "WERK_SUED", "VERWALTUNG", "LOGISTIK", "VERTRIEB", "SERVICE", "LABOR", "AUSSEN"]

# Function codes: code, name, type, cost-centre rule, day message, priority, replace-on-equal.
FUNCTION_CODES = [
    ("001", "Kommen", 1, 2, 0, None, None),
    ("002", "Gehen", 2, 0, 0, None, None),
    ("003", "Dienstgang", 3, 1, 0, None, None),
    ("004", "Dienstgang Ende", 4, 1, 0, None, None),
    ("005", "Pause", 5, 0, 0, None, None),
    ("006", "Pause Ende", 6, 0, 0, None, None),
    ("007", "Arztbesuch", 7, 0, 0, None, None),
    ("008", "Raucherpause", 8, None, 0, None, None),
    ("009", "Betriebsrat", 9, 1, 0, None, None),
    ("011", "Kommen (Altterminal)", 1, 2, 0, None, None),
    ("012", "Gehen (Altterminal)", 2, 0, 0, None, None),
    ("013", "Dienstgang (Altterminal)", 3, 1, 0, None, None),
    ("020", "Info Saldo", 20, 0, 0, None, None),
    ("024", "Zutritt", 24, 0, 0, None, None),
    ("050", "Kostenstellenwechsel", 25, 1, 0, None, None),
    ("051", "Auftragswechsel", 25, 2, 0, None, None),
    ("U01", "Urlaub", 10, None, 1, 20, 0),
    ("U02", "Halber Urlaubstag", 10, None, 1, 25, 1),
    ("K01", "Krank", 11, None, 1, 10, 1),
    ("K02", "Kind krank", 11, None, 1, 12, 1),
    ("S01", "Berufsschule", 12, None, 1, 30, 1),
    ("D01", "Dienstreise", 13, None, 1, 20, 1),
    ("G01", "Gleittag", 14, None, 1, 40, 1),
    ("F01", "Fortbildung", 15, None, 1, 30, 0),
]
TRANSLATIONS = [("011", "001"), ("012", "002"), ("013", "003"), ("G01", "G01")]
DAY_MESSAGE_CODES = ["U01", "U02", "K01", "K02", "S01", "D01", "G01", "F01"]
MODELS = [(1, "Vollzeit", "8.00"), (2, "Teilzeit", "4.00"), (3, "Fr\xfchschicht", "7.50"),
          (4, "Sp\xe4tschicht", "7.50"), (9, "Frei", "0.00")]

FIRST_NAMES = ["Anna", "Bernd", "Carla", "Dieter", "Eva", "Frank", "Gabi", "Hans", "Ines", "J\xfcrgen",
               "Karin", "Lutz", "Monika", "Norbert", "Olga", "Peter", "Renate", "Stefan", "Tanja", "Uwe"]
LAST_NAMES = ["M\xfcller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker",
              "Sch\xe4fer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schr\xf6der", "Neumann",
              "Schwarz", "Zimmermann", "Braun", "Kr\xfcger", "Hofmann", "Hartmann", "Gro\xdf"]

TIME_TERMINALS = ["T%02d" % i for i in range(1, 17)]
ACCESS_TERMINALS = ["Z%02d" % i for i in range(1, 25)]


def ymd(day):
    return day.strftime("%Y%m%d")


def iso(day):
    return day.strftime("%Y-%m-%d")


def tsv_value(v):
    if v is None:
        return "\\N"
    return str(v)


class Table:
    """Rows of one table, written to DIR/data/NAME.tsv and loaded by one LOAD DATA statement."""

    def __init__(self, out, schema, table, columns):
        self.name = "%s.%s" % (schema, table)
        self.columns = columns
        self.path = os.path.join(out, "data", "%s.%s.tsv" % (schema, table))
        self.file = open(self.path, "w", encoding="latin-1", newline="\n")
        self.count = 0

    def add(self, *values):
        self.file.write("\t".join(tsv_value(v) for v in values) + "\n")
        self.count += 1

    def close(self):
        self.file.close()

    def load_statement(self):
        return ("LOAD DATA LOCAL INFILE '%s' INTO TABLE %s CHARACTER SET latin1 "
                "FIELDS TERMINATED BY '\\t' LINES TERMINATED BY '\\n' (%s);"
                % (os.path.abspath(self.path), self.name, ", ".join(self.columns)))


class Person:
    __slots__ = ("schema", "pnr", "badge", "hire", "recording", "employed", "relation", "cost_centre",
                 "model", "old_badge")


def build_installation(args, rng, today, out):
    schemas = SCHEMA_NAMES[:args.schemas]
    tables = []

    def table(schema, name, columns):
        t = Table(out, schema, name, columns)
        tables.append(t)
        return t

    mnd = table("KORPUSDB", "KPS112MND", ["MndLiz", "MndNum", "MndSch", "MndNam"])
    asw = table("KORPUSDB", "KPS301ASW", ["AswNum", "AswPnr", "AswNam", "AswGvo", "AswGbi", "AswLiz", "AswMnd"])
    liz = table("KORPUSDB", "KPS110LIZ", ["LIZPRD", "LIZVER"])
    job = table("KORPUSDB", "KPS500JOB", ["JOBDA1", "JOBKE2", "JOBPRM"])
    zls = table("KORPUSDB", "Kps401Zls", ["ZlsTrm", "ZlsLes", "ZlsZko"])
    zzs = table("KORPUSDB", "Kps405Zzs", ["ZzsTcd", "ZzsNum"])

    liz.add("4718-100-XX", "06.10")
    liz.add("4718-205-XX", "05.95")        # requests start through the job table
    job.add("20010101120000", "MAP VERARBEITUNG", "0")
    job.add("20010101120000", "MONATSABSCHLUSS", "0")
    # Control areas: every access reader and the first reader of every time terminal; the
    # second reader of the last two time terminals is not entered (lookups find nothing).
    for i, trm in enumerate(ACCESS_TERMINALS):
        for reader in (1, 2):
            zls.add(trm, reader, "ZK%02d" % (i // 2 + 1))
    for i, trm in enumerate(TIME_TERMINALS):
        zls.add(trm, 1, "ZT%02d" % (i % 4 + 1))
        if i < len(TIME_TERMINALS) - 2:
            zls.add(trm, 2, "ZT%02d" % (i % 4 + 1))
    for head in range(10, 30):
        for tail in range(10, 20):
            zzs.add("%02d%02d" % (head, tail), (head * 7 + tail) % 97 + 1)

    persons = []
    badge_serial = 10000000
    window_start = today - dt.timedelta(days=PLAN_BEFORE)
    for s_index, schema in enumerate(schemas):
        client = s_index + 1
        mnd.add(1, client, schema, "Mandant %s" % schema.title().replace("_", " "))
        bsv = table(schema, "Kps310Bsv", ["BsvPnr", "BsvGvo", "BsvGbi", "BsvHrx"])
        fcd = table(schema, "Kps131Fcd", ["FcdNum", "FcdTxt", "FcdTyp", "FcdKsb", "FcdTft", "FcdPri", "FcdGpu"])
        ueb = table(schema, "Kps131FcdUeb", ["FcdOld", "FcdNew"])
        zuo = table(schema, "Kps311Zuo", ["ZuoPnr", "ZuoGvo", "ZuoGbi", "ZuoKsb", "ZuoKst"])
        azv = table(schema, "Kps140Azv", ["AzvNum", "AzvTxt", "AzvSol"])
        ztg = table(schema, "Kps329Ztg", ["ZtgPnr", "ZtgVon", "ZtgAzt"])
        tag = table(schema, "Kps327Tag", ["TagPnr", "TagTag", "TagTgb"])
        bch = table(schema, "Kps321Bch", ["BchPnr", "BchVon", "BchUhr", "BchFkt", "BchFcd", "BchTxt", "BchSta",
                                          "BchDat", "BchErf", "BchTrm", "BchKst", "BchZpk"])
        for row in FUNCTION_CODES:
            fcd.add(*row)
        if s_index != len(schemas) - 1:      # the last client has no old terminals
            for old, new in TRANSLATIONS:
                ueb.add(old, new)
        for row in MODELS:
            azv.add(*row)

        for n in range(args.persons):
            p = Person()
            p.schema = schema
            # Personnel numbers repeat across clients, as they do in real installations.
            p.pnr = str(1000 + n)
            p.hire = dt.date(1995 + rng.randrange(0, 30), rng.randrange(1, 13), 1)
            if p.hire > today - dt.timedelta(days=PLAN_BEFORE):
                p.hire = today - dt.timedelta(days=PLAN_BEFORE + rng.randrange(1, 400))
            roll = rng.random()
            p.employed = roll >= 0.01                  # 1 %: no current employment record
            p.recording = 0 if roll < 0.04 else 1      # 3 % more: time recording off
            p.relation = 1 if rng.random() < 0.4 else 2
            p.cost_centre = "%d%02d" % (4000 + 100 * (s_index + 1) + rng.randrange(0, 10), rng.randrange(0, 100))
            p.model = rng.choice([1, 1, 1, 2, 3, 4])
            name = "%s, %s" % (rng.choice(LAST_NAMES), rng.choice(FIRST_NAMES))

            badge_serial += rng.randrange(1, 4)
            p.badge = str(badge_serial)
            p.old_badge = None
            if rng.random() < 0.25:
                # A former badge, valid until the current one was issued.
                badge_serial += 1
                p.old_badge = str(badge_serial)
                issued = p.hire + dt.timedelta(days=rng.randrange(200, 3000))
                if issued > today - dt.timedelta(days=PLAN_BEFORE):
                    issued = today - dt.timedelta(days=PLAN_BEFORE)
                asw.add(p.old_badge, p.pnr, name, iso(p.hire), iso(issued - dt.timedelta(days=1)), 1, client)
                asw.add(p.badge, p.pnr, name, iso(issued), None if rng.random() < 0.9 else "2099-12-31", 1, client)
            else:
                asw.add(p.badge, p.pnr, name, iso(p.hire), None if rng.random() < 0.9 else "2099-12-31", 1, client)
            if rng.random() < 0.03:
                # The badge number was held before by someone who has left.
                asw.add(p.badge, str(9000 + n), "Ausgeschieden", "1990-01-01", iso(p.hire - dt.timedelta(days=1)),
                        1, client)
            persons.append(p)

            if p.employed:
                bsv.add(p.pnr, iso(p.hire), None, p.recording)
            else:
                bsv.add(p.pnr, iso(p.hire), iso(today - dt.timedelta(days=400)), 1)
            if rng.random() < 0.3:
                # An earlier assignment, then the current one.
                change = today - dt.timedelta(days=rng.randrange(PLAN_BEFORE + 1, 2000))
                zuo.add(p.pnr, iso(p.hire), iso(change - dt.timedelta(days=1)), 1, "%d" % (3000 + s_index))
                zuo.add(p.pnr, iso(change), None, p.relation, p.cost_centre)
            elif rng.random() < 0.97:
                zuo.add(p.pnr, iso(p.hire), None, p.relation, p.cost_centre)
            # else: no assignment at all

            for k in range(PLAN_BEFORE + PLAN_AFTER + 1):
                day = window_start + dt.timedelta(days=k)
                model = 9 if day.weekday() >= 5 else p.model
                ztg.add(p.pnr, iso(day), model)
                message = None
                if model != 9 and rng.random() < 0.02:
                    message = rng.choice(DAY_MESSAGE_CODES)
                tag.add(p.pnr, iso(day), message)

            # Earlier transfers: arrival and departure on the working days before the window.
            for k in range(1, HISTORY_DAYS + 1):
                day = today - dt.timedelta(days=MAX_DAYS + k)
                if day.weekday() >= 5:
                    continue
                for code, ftype, hour in (("001", 1, 7), ("002", 2, 16)):
                    at = "%s %02d:%02d:00" % (iso(day), hour, rng.randrange(0, 60))
                    bch.add(p.pnr, iso(day), at, ftype, code, None, 1, at, "VOLDRAK", rng.choice(TIME_TERMINALS),
                            p.cost_centre, ymd(day) + "180000")
    return schemas, persons, tables


# ------------------------------------------------------------------------------------------
# Booking lines

def line_of(fields, quoted=()):
    out = []
    for i, f in enumerate(fields):
        out.append('"%s"' % f.replace('"', '""') if i in quoted else f)
    return ",".join(out)


def fields17():
    return [""] * 17


def hhmmss(seconds):
    return "%02d%02d%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


class Lines:
    def __init__(self, rng, persons, unknown_badges):
        self.rng = rng
        self.persons = persons
        self.unknown = unknown_badges

    def badge(self, p):
        # 2 % of the lines present a badge that resolves to nobody.
        if self.rng.random() < 0.02:
            return self.rng.choice(self.unknown)
        return p.badge

    def time_booking_40p(self, p, day, t, access):
        r = self.rng
        f = fields17()
        f[0] = self.badge(p)
        f[2] = ymd(day)
        f[3] = hhmmss(t)
        f[5] = r.choice(TIME_TERMINALS)
        f[6] = "1" if r.random() < 0.9 else "2"
        code_roll = r.random()
        if code_roll < 0.40:
            f[7] = "001"
        elif code_roll < 0.78:
            f[7] = "002"
        elif code_roll < 0.86:
            f[7] = r.choice(["003", "004"])
        elif code_roll < 0.92:
            f[7] = r.choice(["005", "006", "007", "008", "009"])
        elif code_roll < 0.985:
            f[7] = r.choice(["011", "012", "013"])
        elif code_roll < 0.995:
            f[7] = "X9Z"            # not defined in the client: booked with function type 0
        else:
            f[7] = "020"
        if r.random() < 0.15:
            f[8] = p.cost_centre if r.random() < 0.5 else "%d" % r.randrange(4000, 9000)
        f[10] = "1"
        if access:
            f[11] = r.choice("1111111UBZS9")
        f[15] = "40p"
        return f

    def day_message(self, p, day, t):
        f = self.time_booking_40p(p, day, t, False)
        f[7] = self.rng.choice(DAY_MESSAGE_CODES)
        f[8] = ""
        return f

    def time_booking_dta(self, p, day, t):
        r = self.rng
        f = fields17()
        f[0] = self.badge(p)
        f[2] = ymd(day)
        f[3] = hhmmss(t)
        f[5] = r.choice(TIME_TERMINALS)
        f[6] = "1"
        f[7] = r.choice(["001", "001", "002", "002", "003", "005", "006"])
        f[12] = "100"
        f[15] = "dta"
        return f

    def access_40p(self, p, day, t):
        r = self.rng
        f = fields17()
        f[0] = self.badge(p)
        f[2] = ymd(day)
        f[3] = hhmmss(t)
        f[5] = r.choice(ACCESS_TERMINALS)
        f[6] = r.choice("12")
        f[7] = "024"
        f[11] = r.choice("1111111111UBZS9X")
        f[15] = "40p"
        return f

    def access_62p(self, p, day, t):
        r = self.rng
        f = fields17()
        f[0] = self.badge(p)
        f[2] = ymd(day)
        f[3] = hhmmss(t)
        f[5] = r.choice(ACCESS_TERMINALS)
        f[6] = r.choice("12")
        # Code head and tail; 5 % name no access code.
        f[13] = "%02d" % r.randrange(10, 30 if r.random() < 0.95 else 99)
        f[12] = "%02d" % r.randrange(10, 20)
        f[15] = "62p"
        return f

    def access_dta(self, p, day, t):
        r = self.rng
        f = fields17()
        if r.random() < 0.5:
            f[0] = ""
            f[7] = r.choice(["001", "024"])
        else:
            f[0] = self.badge(p)
            f[7] = "024"
        f[2] = ymd(day)
        f[3] = hhmmss(t)
        f[5] = r.choice(ACCESS_TERMINALS)
        f[6] = r.choice("12")
        f[12] = r.choice(["100", "201", "202", "205"])
        f[15] = "dta"
        return f

    def cost_centre_change(self, p, day, t):
        r = self.rng
        f = fields17()
        f[0] = self.badge(p)
        f[2] = ymd(day)
        f[3] = hhmmss(t)
        f[5] = r.choice(TIME_TERMINALS)
        f[6] = "1"
        f[7] = r.choice(["050", "050", "051"])
        f[8] = "%d%02d" % (r.randrange(4000, 9000), r.randrange(0, 100))
        f[15] = "50p"
        return f

    def request(self, p, day, t):
        r = self.rng
        f = fields17()
        f[0] = self.badge(p)
        f[2] = ymd(day)
        f[3] = hhmmss(t)
        f[5] = r.choice(TIME_TERMINALS)
        f[6] = "1"
        f[7] = r.choice(["U01", "U01", "U02", "G01", "F01"])
        f[12] = "100"
        first = day + dt.timedelta(days=r.randrange(3, 50))
        last = first + dt.timedelta(days=r.randrange(0, 10))
        data = "%s-%s" % (ymd(first), ymd(last))
        roll = r.random()
        if roll < 0.2:
            data += "-%02d%02d" % (r.randrange(7, 15), r.choice([0, 15, 30, 45]))
        elif roll < 0.3:
            data += "#"
        f[16] = data
        f[15] = "dta"
        return f

    def event(self, p, day, t):
        r = self.rng
        f = fields17()
        f[0] = self.badge(p)
        f[2] = ymd(day)
        f[3] = hhmmss(t)
        f[5] = r.choice(ACCESS_TERMINALS + TIME_TERMINALS)
        f[6] = r.choice("12")
        f[7] = r.choice(["001", "002", "007", "020"])
        f[12] = r.choice(["205", "206", "210", "301", "302", "401"])
        f[15] = "dta"
        return f

    def malformed(self, p, day, t):
        """A line that the run refuses or passes over, and why."""
        r = self.rng
        kind = r.randrange(9)
        f = self.time_booking_40p(p, day, t, False)
        if kind == 0:
            return "short", ",".join([p.badge, "", ymd(day), hhmmss(t), "", "T01"])
        if kind == 1:
            f[2] = ymd(day)[:6] + "32"
            return "bad date", line_of(f)
        if kind == 2:
            f[3] = "07h" + hhmmss(t)[3:]
            return "bad time", line_of(f)
        if kind == 3:
            f[7] = "???"
            return "??? code", line_of(f)
        if kind == 4:
            f[15] = r.choice(["41p", "DTA", "xyz"])
            return "unknown record type", line_of(f)
        if kind == 5:
            f[5] = "TERMINAL-MIT-ZU-LANGEM-NAMEN-" + "X" * 30
            return "terminal too long", line_of(f)
        if kind == 6:
            f[10] = ""
            f[11] = ""
            return "40p without parts", line_of(f)
        if kind == 7:
            return "noise", "\x1b\x00garbage;%d" % r.randrange(1000)
        return "empty", ""


KINDS = [
    # kind, share of the lines
    ("time 40p", 0.30),
    ("time+access 40p", 0.12),
    ("time dta", 0.10),
    ("day message 40p", 0.01),
    ("access 40p", 0.10),
    ("access 62p", 0.08),
    ("access dta", 0.04),
    ("cost centre 50p", 0.05),
    ("request dta", 0.02),
    ("event dta", 0.08),
    ("malformed", 0.015),
]
DUPLICATE_SHARE = 0.03        # lines sent twice by the terminal
ALREADY_BOOKED_SHARE = 0.02   # time bookings whose row an earlier transfer wrote


def write_bookings(args, rng, today, persons, bch_tables, out):
    unknown = [str(90000000 + i) for i in range(200)]
    gen = Lines(rng, persons, unknown)
    days = max(1, min(MAX_DAYS, -(-args.lines // LINES_PER_DAY)))
    per_day = -(-args.lines // days)
    first_day = today - dt.timedelta(days=days - 1)
    total_share = sum(s for _, s in KINDS)
    bounds = []
    acc = 0.0
    for kind, share in KINDS:
        acc += share / total_share
        bounds.append((acc, kind))
    mix = {}
    written = 0
    fcd_type = {row[0]: row[2] for row in FUNCTION_CODES}
    with open(os.path.join(out, "bookings.txt"), "w", encoding="latin-1", newline="\n") as bookings:
        for d in range(days):
            day = first_day + dt.timedelta(days=d)
            count = min(per_day, args.lines - written)
            if count <= 0:
                break
            day_lines = []   # (seconds, sequence, text)
            made = 0
            while made < count:
                t = rng.randrange(5 * 3600, 22 * 3600)
                p = rng.choice(persons)
                roll = rng.random()
                kind = next(k for b, k in bounds if roll <= b) if roll <= bounds[-1][0] else bounds[-1][1]
                if kind == "malformed":
                    why, text = gen.malformed(p, day, t)
                    kind = "malformed: " + why
                else:
                    if kind == "time 40p":
                        f = gen.time_booking_40p(p, day, t, False)
                    elif kind == "time+access 40p":
                        f = gen.time_booking_40p(p, day, t, True)
                    elif kind == "time dta":
                        f = gen.time_booking_dta(p, day, t)
                    elif kind == "day message 40p":
                        f = gen.day_message(p, day, t)
                    elif kind == "access 40p":
                        f = gen.access_40p(p, day, t)
                    elif kind == "access 62p":
                        f = gen.access_62p(p, day, t)
                    elif kind == "access dta":
                        f = gen.access_dta(p, day, t)
                    elif kind == "cost centre 50p":
                        f = gen.cost_centre_change(p, day, t)
                    elif kind == "request dta":
                        f = gen.request(p, day, t)
                    else:
                        f = gen.event(p, day, t)
                    if f[0] not in (p.badge, ""):
                        kind += " (unknown badge)"
                    elif kind.startswith("time") and f[0] == p.badge and f[7] in fcd_type \
                            and rng.random() < ALREADY_BOOKED_SHARE:
                        # Written by an earlier transfer of the same bookings.
                        at = "%s %s:%s:00" % (iso(day), f[3][:2], f[3][2:4])
                        bch_tables[p.schema].add(p.pnr, iso(day), at, fcd_type[f[7]], f[7], None, 1, at,
                                                 "VOLDRAK", f[5], p.cost_centre, ymd(day) + "235900")
                        kind += " (already booked)"
                    quoted = (0, 5) if rng.random() < 0.05 else ()
                    text = line_of(f, quoted)
                day_lines.append((t, made, text))
                mix[kind] = mix.get(kind, 0) + 1
                made += 1
                if made < count and rng.random() < DUPLICATE_SHARE:
                    # The terminal sends the same line again a little later.
                    day_lines.append((t + rng.randrange(1, 1800), made, text))
                    mix["duplicate line"] = mix.get("duplicate line", 0) + 1
                    made += 1
            day_lines.sort()
            for _, _, text in day_lines:
                bookings.write(text + "\n")
            written += made
    with open(os.path.join(out, "mix.txt"), "w") as f:
        f.write("lines %d over %d day(s) from %s\n" % (written, days, ymd(first_day)))
        for kind in sorted(mix):
            f.write("%-40s %9d  %5.1f %%\n" % (kind, mix[kind], 100.0 * mix[kind] / written))


def write_terminal_day(args, rng, today, persons, out):
    """One time terminal's day: N lines, N/3 badges of the first client's persons, 2 to 4 lines each."""
    badges = args.lines // 3
    if badges < 1:
        raise SystemExit("generate.py: --terminal-day needs at least 3 lines")
    plant = [p for p in persons if p.schema == persons[0].schema]
    if badges > len(plant):
        raise SystemExit("generate.py: --terminal-day: %d badges, but the first client has %d persons"
                         % (badges, len(plant)))
    chosen = rng.sample(plant, badges)
    counts = [3] * badges
    for i in range(args.lines - 3 * badges):
        counts[i] += 1
    # Spread the counts over 2, 3 and 4 while keeping their sum.
    for _ in range(badges):
        i, j = rng.randrange(badges), rng.randrange(badges)
        if counts[i] < 4 and counts[j] > 2:
            counts[i] += 1
            counts[j] -= 1
    terminal = TIME_TERMINALS[0]

    def time_booking(p, t, code):
        f = fields17()
        f[0] = p.badge
        f[2] = ymd(today)
        f[3] = hhmmss(t)
        f[5] = terminal
        f[6] = "1"
        f[7] = code
        if rng.random() < 0.10:
            f[8] = p.cost_centre
        f[10] = "1"
        if rng.random() < 0.30:
            f[11] = "1"             # the terminal also opened the door: an access part
        f[15] = "40p"
        return f

    lines = []   # (seconds, sequence, text)
    mix = {}

    def add(t, kind, f):
        lines.append((t, len(lines), line_of(f)))
        mix[kind] = mix.get(kind, 0) + 1

    for p, count in zip(chosen, counts):
        arrive = rng.randrange(5 * 3600 + 1800, 9 * 3600 + 1800)
        leave = max(rng.randrange(13 * 3600 + 1800, 19 * 3600), arrive + 4 * 3600 + rng.randrange(0, 3600))
        add(arrive, "time 40p arrival", time_booking(p, arrive, "001"))
        add(leave, "time 40p departure", time_booking(p, leave, "002"))
        if count == 3:
            t = rng.randrange(arrive + 1800, leave - 1800)
            roll = rng.random()
            if roll < 0.50:
                f = fields17()
                f[0] = p.badge
                f[2] = ymd(today)
                f[3] = hhmmss(t)
                f[5] = terminal
                f[6] = "1"
                f[7] = rng.choice(["050", "050", "051"])
                f[8] = "%d%02d" % (rng.randrange(4000, 9000), rng.randrange(0, 100))
                f[15] = "50p"
                add(t, "cost centre 50p", f)
            elif roll < 0.85:
                add(t, "time 40p errand", time_booking(p, t, "003"))
            else:
                f = time_booking(p, t, rng.choice(DAY_MESSAGE_CODES))
                f[8] = ""
                add(t, "day message 40p", f)
        elif count == 4:
            start = rng.randrange(11 * 3600 + 1800, 13 * 3600)
            end = start + rng.randrange(1800, 2700)
            add(start, "time 40p break", time_booking(p, start, "005"))
            add(end, "time 40p break end", time_booking(p, end, "006"))
    lines.sort()
    with open(os.path.join(out, "bookings.txt"), "w", encoding="latin-1", newline="\n") as bookings:
        for _, _, text in lines:
            bookings.write(text + "\n")
    with open(os.path.join(out, "mix.txt"), "w") as f:
        f.write("lines %d of one terminal's day (%s, %s): %d badges, 2 to 4 lines each\n"
                % (len(lines), terminal, ymd(today), badges))
        for kind in sorted(mix):
            f.write("%-40s %9d  %5.1f %%\n" % (kind, mix[kind], 100.0 * mix[kind] / len(lines)))
        for n in (2, 3, 4):
            f.write("%-40s %9d\n" % ("badges seen %d times" % n, counts.count(n)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--lines", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--terminal-day", action="store_true",
                    help="the booking file is one time terminal's day: N lines of N/3 badges")
    ap.add_argument("--schemas", type=int, default=4)
    ap.add_argument("--persons", type=int, default=1500, help="persons per client schema")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--today", default=None, help="reference day yyyymmdd (default: today)")
    args = ap.parse_args()
    if not 1 <= args.schemas <= len(SCHEMA_NAMES):
        ap.error("--schemas must be 1..%d" % len(SCHEMA_NAMES))
    today = dt.datetime.strptime(args.today, "%Y%m%d").date() if args.today else dt.date.today()
    out = args.out
    os.makedirs(os.path.join(out, "data"), exist_ok=True)

    rng = random.Random(args.seed)
    schemas, persons, tables = build_installation(args, rng, today, out)
    bch_tables = {t.name.split(".")[0]: t for t in tables if t.name.endswith(".Kps321Bch")}
    # The lines come from a generator of their own, so that every size meets the same
    # installation; rows of already booked lines go into the booking tables as well.
    if args.terminal_day:
        write_terminal_day(args, random.Random(args.seed * 7919 + args.lines), today, persons, out)
    else:
        write_bookings(args, random.Random(args.seed * 7919 + args.lines), today, persons, bch_tables, out)
    for t in tables:
        t.close()
    with open(os.path.join(out, "schemas.txt"), "w") as f:
        f.write("\n".join(schemas) + "\n")
    with open(os.path.join(out, "load.sql"), "w", encoding="latin-1") as f:
        f.write("-- Generated by bench/generate.py --lines %d%s --schemas %d --persons %d --seed %d --today %s\n"
                % (args.lines, " --terminal-day" if args.terminal_day else "", args.schemas, args.persons,
                   args.seed, ymd(today)))
        for t in tables:
            f.write(t.load_statement() + "\n")


if __name__ == "__main__":
    main()
