#!/usr/bin/python3
"""Prints the figures of one benchmark run from its results directory (bench/run.sh writes it).

    report.py RESULTS_DIR

Every figure of a program is the median of its repetitions; ratios and differences are taken
between the medians of quillrun and of the replay of the same size, measured in the same run.
"""
import os
import statistics
import sys

WALL_TARGET = 1.05        # at 100,000 lines
CPU_TARGET = 1.10
RSS_MARGIN_KIB = 1024     # quillrun at most the replay's plus 1 MiB, and flat across sizes


def read_results(path):
    rows = []
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            rows.append(dict(zip(header, line.rstrip("\n").split("\t"))))
    return rows


def median(rows, key):
    return statistics.median(float(r[key]) for r in rows)


def cpu(r):
    return float(r["user_s"]) + float(r["sys_s"])


def mark(ok):
    return "met" if ok else "MISSED"


def read_first(path, default=""):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


def main():
    results = sys.argv[1]
    rows = read_results(os.path.join(results, "results.tsv"))
    print(read_first(os.path.join(results, "machine.txt")))
    sizes = sorted({int(r["size"]) for r in rows})
    rss_by_size = {}
    replay_rss_by_size = {}
    verdicts = []
    for size in sizes:
        of = [r for r in rows if int(r["size"]) == size]
        q = [r for r in of if r["program"] == "quillrun"]
        rp = [r for r in of if r["program"] == "replay"]
        nolog = [r for r in of if r["program"] == "quillrun-nolog"]
        capture = [r for r in of if r["program"] == "capture"]
        if not q or not rp:
            continue
        print()
        print("=== %s lines, %d repetition(s), medians ===" % (format(size, ","), len(q)))
        print(read_first(os.path.join(results, "mix-%d.txt" % size)).splitlines()[0])
        print("%-22s %9s %9s %9s %9s %12s %13s" % ("", "wall s", "user s", "sys s", "user+sys", "max RSS KiB",
                                                   "server CPU s"))
        table = [("quillrun", q), ("replay (floor)", rp)]
        if nolog:
            table.append(("quillrun, no log dir", nolog))
        for name, rs in table:
            print("%-22s %9.2f %9.2f %9.2f %9.2f %12.0f %13.2f" % (
                name, median(rs, "wall_s"), median(rs, "user_s"), median(rs, "sys_s"),
                statistics.median(cpu(r) for r in rs), median(rs, "maxrss_kib"), median(rs, "server_cpu_s")))
        q_wall, r_wall = median(q, "wall_s"), median(rp, "wall_s")
        q_cpu = statistics.median(cpu(r) for r in q)
        r_cpu = statistics.median(cpu(r) for r in rp)
        q_rss, r_rss = median(q, "maxrss_kib"), median(rp, "maxrss_kib")
        rss_by_size[size] = q_rss
        replay_rss_by_size[size] = r_rss
        wall_ratio = q_wall / r_wall
        cpu_ratio = q_cpu / r_cpu if r_cpu > 0 else float("inf")
        print("%-22s %9.3f %29s %9.3f %+12.0f" % ("quillrun / replay", wall_ratio, "", cpu_ratio, q_rss - r_rss))
        print("  each repetition, wall ratio: %s" % ", ".join(
            "%.3f" % (float(a["wall_s"]) / float(b["wall_s"])) for a, b in zip(q, rp)))
        print("  each repetition, CPU ratio:  %s" % ", ".join(
            "%.3f" % (cpu(a) / cpu(b)) for a, b in zip(q, rp) if cpu(b) > 0))

        counts = read_first(os.path.join(results, "capture-%d.counts" % size), "0 0 0").split()
        statements, fetches, with_lf = (int(x) for x in counts[:3])
        print("  lines per second: quillrun %.0f, replay %.0f" % (size / q_wall, size / r_wall))
        print("  statements per line: %.2f (%d statements, %d of them fetched; %d statement texts hold a "
              "line feed)" % (statements / size, statements, fetches, with_lf))
        print("  quillrun's own CPU per statement: %.1f us (replay %.1f us); client CPU above the floor: "
              "%.1f us per line" % (1e6 * q_cpu / statements, 1e6 * r_cpu / statements,
                                    1e6 * (q_cpu - r_cpu) / size) if statements else "")
        print("  transfer log lines written: %s" % read_first(os.path.join(results, "log-lines-%d" % size), "?"))
        dry = read_first(os.path.join(results, "dry-%d.time" % size))
        if dry:
            parts = dry.split()
            print("  replay --dry (reading the capture only): wall %s s, user+sys %.2f s" % (
                parts[0], float(parts[1]) + float(parts[2])))
        instructions = {}
        for line in read_first(os.path.join(results, "instructions-%d.tsv" % size)).splitlines():
            name, _, count = line.partition("\t")
            if count:
                instructions[name] = int(count)
        if "quillrun" in instructions and "replay" in instructions:
            base = instructions["replay"]
            print("  instructions (callgrind, user space): %s" % ", ".join(
                "%s %s (%.3f)" % (name, format(count, ","), count / base) for name, count in instructions.items()))
            print("    per line: quillrun %.0f, replay %.0f; quillrun above the floor %.0f per line, %.0f per "
                  "statement" % (instructions["quillrun"] / size, base / size,
                                 (instructions["quillrun"] - base) / size,
                                 (instructions["quillrun"] - base) / statements if statements else 0))
        states = {r["state"] for r in of}
        exits = {r["program"] + "=" + r["exit"] for r in of}
        print("  database state after every run: %s" % ("the same" if len(states) == 1 else "DIFFERENT: %s" % states))
        print("  exit codes: %s (replay: 0 = every return code as captured)" % ", ".join(sorted(exits)))
        if capture:
            print("  capture run (preloaded capture, not timed for the figures): wall %.2f s" %
                  float(capture[0]["wall_s"]))
        if size == 100000:
            verdicts.append("wall-time ratio at 100,000 lines %.3f <= %.2f: %s" % (
                wall_ratio, WALL_TARGET, mark(wall_ratio <= WALL_TARGET)))
        verdicts.append("CPU ratio at %s lines %.3f <= %.2f: %s" % (
            format(size, ","), cpu_ratio, CPU_TARGET, mark(cpu_ratio <= CPU_TARGET)))
        verdicts.append("max RSS at %s lines: quillrun %+.0f KiB over the replay (<= %d): %s" % (
            format(size, ","), q_rss - r_rss, RSS_MARGIN_KIB, mark(q_rss - r_rss <= RSS_MARGIN_KIB)))
    if len(rss_by_size) > 1:
        spread = max(rss_by_size.values()) - min(rss_by_size.values())
        verdicts.append("quillrun max RSS from %s to %s lines: %s KiB, spread %.0f KiB (<= %d): %s" % (
            format(min(rss_by_size), ","), format(max(rss_by_size), ","),
            " / ".join("%.0f" % rss_by_size[s] for s in sorted(rss_by_size)), spread, RSS_MARGIN_KIB,
            mark(spread <= RSS_MARGIN_KIB)))
    print()
    print("=== targets ===")
    for v in verdicts:
        print("  " + v)


if __name__ == "__main__":
    main()
