#!/usr/bin/python3
"""Prints the figures of one benchmark run from its results directory (bench/run.sh writes it).

    report.py RESULTS_DIR

Figures are given per size, server durability (innodb_flush_log_at_trx_commit) and link to the
server (direct, or a one-way delay through bench/relay.cpp). Every figure of a program is the
median of its repetitions; ratios and differences are taken between the medians of two programs
of the same size, durability and link, measured in the same run, and are also listed per
repetition, so that the noise can be seen. With more than one link a table per size and
durability puts lines per second and round trips per line of every link side by side. The
targets at the end are those the performance work is judged by.
"""
import os
import re
import statistics
import sys

WALL_TARGET = 1.05          # quillrun / replay, direct, at 20,000 lines and more
WALL_TARGET_FROM = 20000
CPU_TARGET = 1.10
RSS_MARGIN_KIB = 2048       # quillrun at most the replay's plus 2 MiB, and flat across sizes
DAY_SPEEDUP_TARGET = 2.0    # one terminal's day at 1 ms each way: lines per second against before
DAY_SPEEDUP_DELAY = "1000"
AUTOCOMMIT_TARGET = 0.5     # durability 1: wall against the replay committing every statement


def read_results(path):
    rows = []
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            row.setdefault("durability", "?")   # results of runs before the setting was an option
            row.setdefault("delay", "direct")   # results of runs before the relay
            rows.append(row)
    return rows


def median(rows, key):
    values = [float(r[key]) for r in rows if r.get(key, "") not in ("", "-")]
    return statistics.median(values) if values else float("nan")


def cpu(r):
    return float(r["user_s"]) + float(r["sys_s"])


def by_rep(rows):
    return {r["rep"]: r for r in rows}


def mark(ok):
    return "met" if ok else "MISSED"


def read_first(path, default=""):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


def read_counts(path):
    """The counts bench/run.sh takes of a capture, by name; None without the file."""
    names = ("statements", "fetches", "with_lf", "writes", "commits", "rollbacks", "autocommit_off",
             "savepoints", "probes", "repeats")
    text = read_first(path)
    if not text:
        return None
    values = [int(x) for x in text.split()]
    return dict(zip(names, values + [0] * (len(names) - len(values))))


def delay_tag(delay):
    """The link as bench/run.sh names it in file names: direct, or the delay as 250us."""
    return delay if delay == "direct" else delay + "us"


def delay_order(delay):
    return -1 if delay == "direct" else int(delay)


def link_name(delay):
    return "direct to the server's port" if delay == "direct" else "%s us each way through the relay" % delay


def replay_summary(results, program, size, durability, delay, rep):
    """The numbers of the replay's summary line for one run: savepoints added, commits, ..."""
    text = read_first(os.path.join(results, "%s-%d-d%s-%s-%s.out" % (program, size, durability, delay_tag(delay),
                                                                      rep)))
    found = {}
    for number, what in re.findall(r"(\d+) (statements|fetches|left out|savepoints added|commits|rollbacks)", text):
        found[what] = int(number)
    return found


def commits_per_line(counts, size):
    if counts["autocommit_off"] == 0:
        return "autocommit, one commit per statement: %.2f (%.2f of them writes)" % (
            counts["statements"] / size, counts["writes"] / size)
    return "%.4f (%d commits, %d rollbacks in the capture; one per %.0f lines)" % (
        counts["commits"] / size, counts["commits"], counts["rollbacks"],
        size / counts["commits"] if counts["commits"] else float("inf"))


def statements_line(counts, size):
    return "%.2f (%d statements, %d of them fetched, %.2f writes per line; %d texts hold a line feed)" % (
        counts["statements"] / size, counts["statements"], counts["fetches"], counts["writes"] / size,
        counts["with_lf"])


def each_ratio(a_rows, b_rows, value):
    a, b = by_rep(a_rows), by_rep(b_rows)
    return ", ".join("%.3f" % (value(a[k]) / value(b[k])) for k in sorted(a) if k in b and value(b[k]) > 0)


def each_difference(a_rows, b_rows, key):
    a, b = by_rep(a_rows), by_rep(b_rows)
    return ", ".join("%+.2f" % (float(a[k][key]) - float(b[k][key])) for k in sorted(a) if k in b)


def per_line(rows, key, size):
    value = median(rows, key)
    return value / size if value == value else float("nan")


def states_of(rows):
    return {r["state"] for r in rows}


def fit_slope(points):
    """Least-squares slope of y over x for (x, y) points; None with fewer than two distinct x."""
    if len({x for x, _ in points}) < 2:
        return None
    mx = statistics.mean(x for x, _ in points)
    my = statistics.mean(y for _, y in points)
    return sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)


def main():
    results = sys.argv[1]
    rows = read_results(os.path.join(results, "results.tsv"))
    print(read_first(os.path.join(results, "machine.txt")))
    relay_check = read_first(os.path.join(results, "relay.txt"))
    if relay_check:
        print(relay_check)
    before = read_first(os.path.join(results, "before-commit"))
    file_kind = read_first(os.path.join(results, "file-kind"), "mix")
    fsync_delay_us = int(read_first(os.path.join(results, "fsync-delay-us"), "0"))
    disk = ", every fsync %.1f ms longer (emulated)" % (fsync_delay_us / 1000.0) if fsync_delay_us else ""
    day = " (one terminal's day)" if file_kind == "terminal-day" else ""
    before_name = "quillrun %s" % before if before else "quillrun before"
    labels = {
        "quillrun": "quillrun",
        "replay": "replay (floor)",
        "quillrun-nolog": "quillrun, no log dir",
        "quillrun-before": before_name,
        "replay-before": "replay %s (floor)" % (before or "before"),
        "replay-without-extras": "replay w/o count+savepoint",
        "replay-savepoint-per-line": "replay + SAVEPOINT per line",
        "replay-autocommit": "replay in autocommit",
        "replay-before-autocommit": "replay %s in autocommit" % (before or "before"),
        "replay-without-repeats": "replay w/o repeated lookups",
    }
    short = {
        "quillrun": "quillrun",
        "quillrun-before": before or "before",
        "replay": "replay",
        "replay-before": "replay %s" % (before or "before"),
        "replay-without-repeats": "w/o repeats",
        "replay-autocommit": "autocommit",
        "replay-before-autocommit": "autocommit %s" % (before or "before"),
    }
    group_ks = {}
    for size, delay in sorted({(int(r["size"]), r["delay"]) for r in rows}):
        key = "%d-%s" % (size, delay_tag(delay))
        for line in read_first(os.path.join(results, "group-sizes-%s" % key)).splitlines():
            g, k = line.split()
            group_ks[(size, delay, int(g))] = int(k)
            labels["replay-group-%s" % g] = "replay, groups of %s line%s" % (g, "" if g == "1" else "s")

    rss_by_key = {}
    verdicts = []
    keys = sorted({(int(r["size"]), r["durability"], r["delay"]) for r in rows},
                  key=lambda k: (k[0], k[1], delay_order(k[2])))
    for size, durability, delay in keys:
        of = [r for r in rows if int(r["size"]) == size and r["durability"] == durability and r["delay"] == delay]
        program = {}
        for r in of:
            program.setdefault(r["program"], []).append(r)
        q, rp = program.get("quillrun", []), program.get("replay", [])
        if not q:
            continue
        key = "%d-%s" % (size, delay_tag(delay))
        relayed = delay != "direct"
        after_counts = read_counts(os.path.join(results, "capture-%s.counts" % key))
        before_counts = read_counts(os.path.join(results, "capture-%s-before.counts" % key))
        print()
        print("=== %s lines%s, innodb_flush_log_at_trx_commit=%s%s, %s, %d repetition(s), medians ===" % (
            format(size, ","), day, durability, disk, link_name(delay), len(q)))
        print(read_first(os.path.join(results, "mix-%d.txt" % size)).splitlines()[0])
        print("%-29s %8s %7s %7s %8s %8s %8s %8s %8s %8s %8s" % (
            "", "wall s", "user s", "sys s", "user+sys", "max RSS", "server", "lines/s", "COMMITs", "InnoDB",
            "round"))
        print("%-29s %8s %7s %7s %8s %8s %8s %8s %8s %8s %8s" % (
            "", "", "", "", "", "KiB", "CPU s", "", "", "fsyncs", "trips/l"))
        order = ["quillrun", "replay", "quillrun-nolog", "quillrun-before", "replay-before",
                 "replay-without-extras", "replay-savepoint-per-line", "replay-autocommit", "replay-before-autocommit",
                 "replay-without-repeats"]
        order += sorted((p for p in program if p.startswith("replay-group-")), key=lambda p: int(p.split("-")[-1]))
        for name in order:
            rs = program.get(name)
            if not rs:
                continue
            round_trips = per_line(rs, "round_trips", size)
            print("%-29s %8.2f %7.2f %7.2f %8.2f %8.0f %8.2f %8.0f %8.0f %8.0f %8s" % (
                labels.get(name, name), median(rs, "wall_s"), median(rs, "user_s"), median(rs, "sys_s"),
                statistics.median(cpu(r) for r in rs), median(rs, "maxrss_kib"), median(rs, "server_cpu_s"),
                size / median(rs, "wall_s"), median(rs, "commits"), median(rs, "fsyncs"),
                "%.2f" % round_trips if round_trips == round_trips else "-"))
        if relayed:
            timed_rows = [r for r in of if not r["program"].startswith("capture")]
            q_wall, q_rt = median(q, "wall_s"), median(q, "round_trips")
            print("link: quillrun waits %.2f s of its %.2f s wall on the delays alone (%s round trips x 2 x %s us, "
                  "%.0f %%); the relay held the chunks for the delay %+.1f us on average (median of the runs), "
                  "used %.2f s CPU per run (median)" % (
                      q_rt * 2 * int(delay) / 1e6, q_wall, format(int(q_rt), ","), delay,
                      100.0 * q_rt * 2 * int(delay) / 1e6 / q_wall if q_wall else 0,
                      median(timed_rows, "relay_late_us"), median(timed_rows, "relay_cpu_s")))
            if any(r["connections"] not in ("1", "-") for r in timed_rows):
                print("  connections through the relay per run: %s" % ", ".join(
                    sorted({r["connections"] for r in timed_rows})))

        if not rp:
            # --programs left the replay out: only the programs' own figures and before / after.
            qb = program.get("quillrun-before", [])
            if qb:
                q_wall, b_wall = median(q, "wall_s"), median(qb, "wall_s")
                print("after / before (lines per second): quillrun %.2f (%.0f against %.0f lines per second); "
                      "each repetition: %s" % (b_wall / q_wall, size / q_wall, size / b_wall,
                                               each_ratio(qb, q, lambda r: float(r["wall_s"]))))
                print("  rows written: %s" % ("the same" if len(states_of(q + qb)) == 1 else "DIFFERENT"))
            continue
        q_wall, r_wall = median(q, "wall_s"), median(rp, "wall_s")
        q_cpu = statistics.median(cpu(r) for r in q)
        r_cpu = statistics.median(cpu(r) for r in rp)
        q_rss, r_rss = median(q, "maxrss_kib"), median(rp, "maxrss_kib")
        if not relayed:
            rss_by_key.setdefault(durability, {})[size] = q_rss
        wall_ratio = q_wall / r_wall
        cpu_ratio = q_cpu / r_cpu if r_cpu > 0 else float("inf")
        print("quillrun / replay: wall %.3f, user+sys %.3f, max RSS %+.0f KiB" % (wall_ratio, cpu_ratio, q_rss - r_rss))
        print("  each repetition, wall ratio: %s" % each_ratio(q, rp, lambda r: float(r["wall_s"])))
        print("  each repetition, CPU ratio:  %s" % each_ratio(q, rp, cpu))
        if after_counts:
            print("  statements per line: %s" % statements_line(after_counts, size))
            print("  commits per line: %s" % commits_per_line(after_counts, size))
            statements = after_counts["statements"]
            print("  quillrun's own CPU per statement: %.1f us (replay %.1f us); client CPU above the floor: "
                  "%.1f us per line" % (1e6 * q_cpu / statements, 1e6 * r_cpu / statements,
                                        1e6 * (q_cpu - r_cpu) / size))
        print("  measured on the server per line (medians): COMMIT statements %.4f, InnoDB fsyncs %.4f" % (
            median(q, "commits") / size, median(q, "fsyncs") / size))
        print("  transfer log lines written: %s" % read_first(os.path.join(results, "log-lines-%s" % key), "?"))

        qb, rb = program.get("quillrun-before", []), program.get("replay-before", [])
        if qb and rb:
            b_wall = median(qb, "wall_s")
            rb_wall = median(rb, "wall_s")
            print("%s:" % before_name)
            if before_counts:
                print("  statements per line: %s" % statements_line(before_counts, size))
                print("  commits per line: %s" % commits_per_line(before_counts, size))
            print("  measured on the server per line (medians): COMMIT statements %.4f, InnoDB fsyncs %.4f" % (
                median(qb, "commits") / size, median(qb, "fsyncs") / size))
            print("  %s / its replay: wall %.3f, user+sys %.3f; each repetition, wall: %s" % (
                before_name, b_wall / rb_wall,
                statistics.median(cpu(r) for r in qb) / statistics.median(cpu(r) for r in rb),
                each_ratio(qb, rb, lambda r: float(r["wall_s"]))))
            print("after / before (lines per second, the inverse of the wall-time ratio):")
            print("  quillrun: %.2f (%.0f against %.0f lines per second); each repetition: %s" % (
                b_wall / q_wall, size / q_wall, size / b_wall, each_ratio(qb, q, lambda r: float(r["wall_s"]))))
            print("  floors:   %.2f (%.0f against %.0f lines per second); each repetition: %s" % (
                rb_wall / r_wall, size / r_wall, size / rb_wall, each_ratio(rb, rp, lambda r: float(r["wall_s"]))))
            print("  quillrun user CPU %.2f s against %.2f s, user+sys %.2f s against %.2f s, max RSS %.0f against "
                  "%.0f KiB (%+.0f)" % (median(q, "user_s"), median(qb, "user_s"), q_cpu,
                                         statistics.median(cpu(r) for r in qb), q_rss, median(qb, "maxrss_kib"),
                                         q_rss - median(qb, "maxrss_kib")))
            print("  rows written by quillrun and %s: %s" % (
                before_name, "the same" if len(states_of(q + qb)) == 1 else "DIFFERENT"))

        without = program.get("replay-without-extras", [])
        if without and after_counts:
            extra = after_counts["savepoints"] + after_counts["probes"]
            w_wall = median(without, "wall_s")
            print("statements only the transactions need: %d counts before a commit and %d SAVEPOINT booking, "
                  "%.2f %% of the statements" % (after_counts["probes"], after_counts["savepoints"],
                                                 100.0 * extra / after_counts["statements"]))
            print("  replay with them %.2f s, without %.2f s: %+.2f s (%+.1f %%), %+.0f us per statement left out; "
                  "each repetition: %s s" % (r_wall, w_wall, r_wall - w_wall, 100.0 * (r_wall - w_wall) / w_wall,
                                             1e6 * (r_wall - w_wall) / extra if extra else 0,
                                             each_difference(rp, without, "wall_s")))
            print("  at the replay's mean wall time per statement (%.0f us) they would take %.2f s" % (
                1e6 * r_wall / after_counts["statements"], r_wall * extra / after_counts["statements"]))
            print("  CPU with them: client user+sys %+.2f s, server %+.2f s; each repetition, server: %s s" % (
                r_cpu - statistics.median(cpu(r) for r in without),
                median(rp, "server_cpu_s") - median(without, "server_cpu_s"),
                each_difference(rp, without, "server_cpu_s")))
        with_savepoints = program.get("replay-savepoint-per-line", [])
        if with_savepoints:
            added = [replay_summary(results, "replay-savepoint-per-line", size, durability, delay, r["rep"]).get(
                "savepoints added", 0) for r in with_savepoints]
            s_wall = median(with_savepoints, "wall_s")
            n = statistics.median(added) if added else 0
            print("one SAVEPOINT line per line (%d savepoints added, spread over the statements):" % n)
            print("  replay %.2f s, with them %.2f s: %+.2f s (%+.1f %%), %+.0f us per savepoint, %.0f lines per "
                  "second instead of %.0f; user+sys %+.2f s; each repetition: %s s" % (
                      r_wall, s_wall, s_wall - r_wall, 100.0 * (s_wall - r_wall) / r_wall,
                      1e6 * (s_wall - r_wall) / n if n else 0, size / s_wall, size / r_wall,
                      statistics.median(cpu(r) for r in with_savepoints) - r_cpu,
                      each_difference(with_savepoints, rp, "wall_s")))
            if after_counts:
                print("  at the replay's mean wall time per statement (%.0f us) they would take %.2f s (%+.1f %%)" % (
                    1e6 * r_wall / after_counts["statements"], r_wall * n / after_counts["statements"],
                    100.0 * n / after_counts["statements"]))
            print("  server CPU %+.2f s (%+.0f us per savepoint); each repetition, server: %s s" % (
                median(with_savepoints, "server_cpu_s") - median(rp, "server_cpu_s"),
                1e6 * (median(with_savepoints, "server_cpu_s") - median(rp, "server_cpu_s")) / n if n else 0,
                each_difference(with_savepoints, rp, "server_cpu_s")))
        autocommit = program.get("replay-autocommit", [])
        if autocommit:
            a_wall = median(autocommit, "wall_s")
            print("replay in autocommit (without the counts and savepoints; every statement its own transaction, "
                  "as quillrun sent them before booking in groups):")
            print("  %.2f s, %.0f lines per second, %.0f COMMIT statements, %.0f InnoDB fsyncs (%.3f per line)" % (
                a_wall, size / a_wall, median(autocommit, "commits"), median(autocommit, "fsyncs"),
                median(autocommit, "fsyncs") / size))
            print("  quillrun / replay in autocommit: wall %.3f; each repetition: %s" % (
                q_wall / a_wall, each_ratio(q, autocommit, lambda r: float(r["wall_s"]))))
            if durability == "1" and not program.get("replay-before-autocommit"):
                verdicts.append("durability 1, %s lines%s, %s: wall quillrun / replay in autocommit %.3f <= %.2f: %s"
                                % (format(size, ","), day, link_name(delay), q_wall / a_wall, AUTOCOMMIT_TARGET,
                                   mark(q_wall / a_wall <= AUTOCOMMIT_TARGET)))
        before_autocommit = program.get("replay-before-autocommit", [])
        if before_autocommit:
            b_wall = median(before_autocommit, "wall_s")
            print("replay of %s in autocommit (its statements without the counts and savepoints, every lookup "
                  "included, every statement its own transaction: the stream without groups and without the "
                  "cache):" % (before or "the earlier program"))
            print("  %.2f s, %.0f lines per second, %.0f COMMIT statements, %.0f InnoDB fsyncs (%.3f per line)" % (
                b_wall, size / b_wall, median(before_autocommit, "commits"), median(before_autocommit, "fsyncs"),
                median(before_autocommit, "fsyncs") / size))
            print("  quillrun / it: wall %.3f; each repetition: %s" % (
                q_wall / b_wall, each_ratio(q, before_autocommit, lambda r: float(r["wall_s"]))))
            if durability == "1":
                verdicts.append("durability 1, %s lines%s, %s: wall quillrun / the statements of %s in autocommit "
                                "%.3f <= %.2f: %s"
                                % (format(size, ","), day, link_name(delay), before or "the earlier program",
                                   q_wall / b_wall, AUTOCOMMIT_TARGET, mark(q_wall / b_wall <= AUTOCOMMIT_TARGET)))
        no_repeats = program.get("replay-without-repeats", [])
        if no_repeats and after_counts and after_counts["repeats"] >= 0:
            n_wall = median(no_repeats, "wall_s")
            print("repeated lookups (a SELECT sent before with the same text, on no table the run writes): %d, "
                  "%.1f %% of the statements; without them %.2f statements per line" % (
                      after_counts["repeats"], 100.0 * after_counts["repeats"] / after_counts["statements"],
                      (after_counts["statements"] - after_counts["repeats"]) / size))
            print("  replay without them %.2f s, %.0f lines per second (%.2f times the replay's); quillrun / it: "
                  "wall %.3f; each repetition: %s" % (
                      n_wall, size / n_wall, r_wall / n_wall, q_wall / n_wall,
                      each_ratio(q, no_repeats, lambda r: float(r["wall_s"]))))
        groups = sorted((int(p.split("-")[-1]), rs) for p, rs in program.items() if p.startswith("replay-group-"))
        if groups:
            print("group size (replay without the counts and savepoints, a commit after every k statements):")
            print("  %15s %6s %9s %9s %8s %9s   %s" % ("lines per group", "k", "COMMITs", "fsyncs", "wall s",
                                                     "lines/s", "wall s of each repetition"))
            for g, rs in groups:
                print("  %15d %6d %9.0f %9.0f %8.2f %9.0f   %s" % (
                    g, group_ks.get((size, delay, g), 0), median(rs, "commits"), median(rs, "fsyncs"),
                    median(rs, "wall_s"), size / median(rs, "wall_s"),
                    ", ".join(r["wall_s"] for r in sorted(rs, key=lambda r: r["rep"]))))

        dry = read_first(os.path.join(results, "dry-%s.time" % key))
        if dry:
            parts = dry.split()
            print("replay --dry (reading the capture only): wall %s s, user+sys %.2f s" % (
                parts[0], float(parts[1]) + float(parts[2])))
        loads = [float(r["load1"]) for r in of if r.get("load1")]
        if loads:
            print("load average (1 minute) at the end of the runs: %.2f to %.2f, median %.2f" % (
                min(loads), max(loads), statistics.median(loads)))
        speeds = [float(r["speed_s"]) for r in of if r.get("speed_s")]
        if speeds:
            print("fixed CPU loop around the runs: %.3f to %.3f s, median %.3f s" % (
                min(speeds), max(speeds), statistics.median(speeds)))
        timed_rows = [r for r in of if not r["program"].startswith("capture")]
        states = states_of(timed_rows)
        print("database state after every run (row counts and a checksum of the rows): %s" % (
            "the same" if len(states) == 1 else "DIFFERENT: %s" % states))
        exits = sorted({r["program"] + "=" + r["exit"] for r in of})
        print("exit codes: %s (replay: 0 = every return code as captured)" % ", ".join(exits))
        for name in ("capture", "capture-before"):
            if name in program:
                print("%s run (capture preloaded, not timed for the figures): wall %.2f s" % (
                    name, float(program[name][0]["wall_s"])))
        if not relayed:
            where = "%s lines%s, durability %s" % (format(size, ","), day, durability)
            if size >= WALL_TARGET_FROM:
                verdicts.append("wall-time ratio quillrun / replay at %s %.3f <= %.2f: %s" % (
                    where, wall_ratio, WALL_TARGET, mark(wall_ratio <= WALL_TARGET)))
            verdicts.append("CPU ratio at %s %.3f <= %.2f: %s" % (where, cpu_ratio, CPU_TARGET,
                                                                   mark(cpu_ratio <= CPU_TARGET)))
            verdicts.append("max RSS at %s: quillrun %+.0f KiB over the replay (<= %d): %s" % (
                where, q_rss - r_rss, RSS_MARGIN_KIB, mark(q_rss - r_rss <= RSS_MARGIN_KIB)))

    for size, durability in sorted({(k[0], k[1]) for k in keys}):
        links = sorted({k[2] for k in keys if k[0] == size and k[1] == durability}, key=delay_order)
        if links == ["direct"]:
            continue
        by_link = {}
        for delay in links:
            for r in rows:
                if int(r["size"]) == size and r["durability"] == durability and r["delay"] == delay:
                    by_link.setdefault(delay, {}).setdefault(r["program"], []).append(r)
        names = [n for n in ("quillrun", "quillrun-before", "replay", "replay-before", "replay-without-repeats",
                             "replay-autocommit") if any(n in progs for progs in by_link.values())]
        print()
        print("=== %s lines%s, innodb_flush_log_at_trx_commit=%s%s, by link (medians) ===" % (
            format(size, ","), day, durability, disk))
        print("%-14s %s" % ("lines/second", " ".join("%14s" % short[n] for n in names)))
        for delay in links:
            print("%-14s %s" % ("direct" if delay == "direct" else delay + " us", " ".join(
                "%14.0f" % (size / median(by_link[delay][n], "wall_s")) if n in by_link[delay] else "%14s" % "-"
                for n in names)))
        print("%-14s %s" % ("round trips/l", " ".join("%14s" % short[n] for n in names)))
        for delay in links:
            if delay == "direct":
                continue
            print("%-14s %s" % (delay + " us", " ".join(
                "%14.2f" % per_line(by_link[delay][n], "round_trips", size) if n in by_link[delay] else "%14s" % "-"
                for n in names)))
        for n in names:
            points = [(median(by_link[d][n], "round_trips") * 2 * int(d) / 1e6, median(by_link[d][n], "wall_s"))
                      for d in links if d != "direct" and n in by_link[d]]
            slope = fit_slope(points)
            if slope is not None:
                print("  %s: wall time grows by %.3f s per second of delay on its round trips (round trips x 2 x "
                      "delay), least squares over %d delays" % (labels.get(n, n), slope, len(points)))
        for delay in links:
            q, qb = by_link[delay].get("quillrun", []), by_link[delay].get("quillrun-before", [])
            if q and qb:
                speedup = median(qb, "wall_s") / median(q, "wall_s")
                same_rows = len(states_of(q + qb)) == 1
                print("  %s: quillrun %.2f times the lines per second of %s (each repetition: %s); rows written: %s"
                      % ("direct" if delay == "direct" else delay + " us", speedup, before_name,
                         each_ratio(qb, q, lambda r: float(r["wall_s"])), "the same" if same_rows else "DIFFERENT"))
                if file_kind == "terminal-day" and delay == DAY_SPEEDUP_DELAY:
                    verdicts.append("one terminal's day (%s lines), %s us each way, durability %s: quillrun %.2f times "
                                    "the lines per second of %s (>= %.1f) with the same rows: %s" % (
                                        format(size, ","), delay, durability, speedup, before_name,
                                        DAY_SPEEDUP_TARGET, mark(speedup >= DAY_SPEEDUP_TARGET and same_rows)))

    for size in sorted({int(r["size"]) for r in rows}):
        instructions = {}
        for line in read_first(os.path.join(results, "instructions-%d.tsv" % size)).splitlines():
            name, _, count = line.partition("\t")
            if count:
                instructions[name] = int(count)
        if "quillrun" in instructions and "replay" in instructions:
            base = instructions["replay"]
            print()
            print("=== instructions (callgrind, user space, direct link), %s lines%s ===" % (format(size, ","), day))
            print("  %s" % ", ".join("%s %s (%.3f)" % (name, format(count, ","), count / base)
                                     for name, count in instructions.items()))
            print("  per line: %s" % ", ".join("%s %s" % (labels.get(name, name).replace(" (floor)", ""),
                                                          format(round(count / size), ","))
                                               for name, count in instructions.items()))
            print("  quillrun above the replay: %s per line (%.1f %%)" % (
                format(round((instructions["quillrun"] - base) / size), ","),
                100.0 * (instructions["quillrun"] - base) / base))

    for durability, rss_by_size in sorted(rss_by_key.items()):
        if len(rss_by_size) > 1:
            spread = max(rss_by_size.values()) - min(rss_by_size.values())
            verdicts.append("quillrun max RSS from %s to %s lines, durability %s: %s KiB, spread %.0f KiB (<= %d): %s" % (
                format(min(rss_by_size), ","), format(max(rss_by_size), ","), durability,
                " / ".join("%.0f" % rss_by_size[s] for s in sorted(rss_by_size)), spread, RSS_MARGIN_KIB,
                mark(spread <= RSS_MARGIN_KIB)))
    print()
    print("=== targets ===")
    for v in verdicts:
        print("  " + v)


if __name__ == "__main__":
    main()
