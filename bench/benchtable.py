#!/usr/bin/env python3
"""The table of scripts/bench.sh: reads the JSON results of every run (files named
<build>-<program>-<run>.json) and prints, for each benchmark pair of bench/benchsupport.h's
convention, the median times per call, the median ratio and its range over the runs, and the
goal, with the input mix the benchmark's label names ("mix <what>"). A subject labelled
"limit <n> <unit>" is also checked against that time, one labelled "memory <n> MB" against
that peak resident size (its result's "peak_mb"), one labelled "limit <n> MB of peak memory"
against the highest of its counter "peak MB" over the runs, and one whose baseline's label says
"allocs <n>" against that many heap allocations per call. A goal is met by the median ratio of
the runs, or by every run's when the baseline's label says "every run". A missed goal shows as
OVER.

    benchtable.py <results folder>                  prints the table; exit status 1 on a miss
    benchtable.py <results folder> --readme FILE    also puts it into FILE between the lines
                                                    "<!-- bench table -->" and "<!-- end of bench table -->"
"""
import glob
import json
import os
import re
import statistics
import sys

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def per_call_ns(entry):
    if entry.get("items_per_second"):
        return 1e9 / entry["items_per_second"]
    return entry["real_time"] * UNITS[entry.get("time_unit", "ns")]


def show(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def label_parts(label):
    """The "; "-separated parts of a label, by their first word."""
    parts = {}
    for part in (label or "").split("; "):
        key, _, value = part.partition(" ")
        if key:
            parts[key] = value
    return parts


def split(name):
    base, _, args = name.partition("/")
    return base, args


def main(folder, readme=None):
    # (build, program) -> name -> list of (run, ns, entry)
    results = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        build, program, run = os.path.basename(path)[:-5].rsplit("-", 2)
        if os.path.getsize(path) == 0 and os.environ.get("PK_BENCH_FILTER"):
            continue  # none of the program's benchmarks matched the filter
        try:
            with open(path) as f:
                data = json.load(f)
        except ValueError:
            print(f"unreadable result: {path}", file=sys.stderr)
            continue
        for e in data.get("benchmarks", []):
            if e.get("run_type", "iteration") != "iteration":
                continue
            ns = None if e.get("error_occurred") else per_call_ns(e)
            results.setdefault((build, program), {}).setdefault(e["name"], []).append((int(run), ns, e))

    rows = []
    over = 0
    for (build, program), names in sorted(results.items()):
        for name, subject in names.items():
            base, args = split(name)
            if "_Baseline" in base:
                continue
            s_ns = [ns for _, ns, _ in subject if ns is not None]
            allocs = [e.get("allocs/call") for _, _, e in subject if e.get("allocs/call") is not None]
            alloc_text = f"{statistics.median(allocs):.2g}" if allocs else ""
            parts = label_parts(subject[0][2].get("label", ""))
            mix = parts.get("mix", "")
            if len(s_ns) < len(subject):
                rows.append((build, name, mix, "", "error", "", "", "", "", alloc_text, "error"))
                over += 1
                continue
            peak = re.match(r"([\d.]+) MB of peak memory$", parts.get("limit", ""))
            if peak:
                # A memory limit: the highest peak of the runs (counter "peak MB") must stay within it.
                lim = float(peak.group(1))
                peaks = [e["peak MB"] for _, _, e in subject if e.get("peak MB") is not None]
                ok = bool(peaks) and max(peaks) <= lim
                over += not ok
                span = f"{min(peaks):.1f}..{max(peaks):.1f} MB peak" if peaks else "no peak"
                rows.append((build, name, mix, "", show(statistics.median(s_ns)), "", "", span,
                             f"peak <= {lim:g} MB", alloc_text, "ok" if ok else "OVER"))
            limit = re.match(r"([\d.]+) (ns|us|ms|s)$", parts.get("limit", ""))
            if limit:
                lim = float(limit.group(1)) * UNITS[limit.group(2)]
                ok = statistics.median(s_ns) <= lim
                over += not ok
                rows.append((build, name, mix, "", show(statistics.median(s_ns)), "", "", "",
                             f"<= {show(lim)}", alloc_text, "ok" if ok else "OVER"))
            memory = re.match(r"([\d.]+) MB$", parts.get("memory", ""))
            peaks = [e["peak_mb"] for _, _, e in subject if e.get("peak_mb") is not None]
            if memory and peaks:
                cap = float(memory.group(1))
                ok = statistics.median(peaks) <= cap
                over += not ok
                rows.append((build, name, mix, "", f"{statistics.median(peaks):.3g} MB peak", "", "", "",
                             f"<= {cap:g} MB", alloc_text, "ok" if ok else "OVER"))
            for bname, baseline in names.items():
                bbase, bargs = split(bname)
                if not (bbase == base + "_Baseline" or bbase.startswith(base + "_Baseline_")):
                    continue
                if bargs and bargs != args:
                    continue
                by_run = {run: ns for run, ns, _ in baseline if ns}
                ratios = [ns / by_run[run] for run, ns, _ in subject if run in by_run]
                if not ratios:
                    continue
                what = bbase[len(base) + len("_Baseline"):].lstrip("_") or "baseline"
                bparts = label_parts(baseline[0][2].get("label", ""))
                verdict, goal_text = "", ""
                med = statistics.median(ratios)
                if "goal" in bparts:
                    g = float(bparts["goal"])
                    every = "every" in bparts
                    goal_text = f"<= {g:g}" + (" every run" if every else "")
                    ok = (max(ratios) if every else med) <= g
                    if "allocs" in bparts:
                        a = float(bparts["allocs"])
                        goal_text += f", <= {a:g} allocs"
                        ok = ok and bool(allocs) and statistics.median(allocs) <= a
                    verdict = "ok" if ok else "OVER"
                    over += not ok
                rows.append((build, name, mix, what, show(statistics.median(s_ns)),
                             show(statistics.median(by_run.values())), f"{med:.2f}",
                             f"{min(ratios):.2f}..{max(ratios):.2f}", goal_text, alloc_text, verdict))

    runs = max((len(v) for names in results.values() for v in names.values()), default=0)
    lines = [f"Medians of {runs} interleaved runs; times per call; ratio = benchmark / baseline in the same run; "
             f"{over} goal(s) missed.", ""]
    head = ("build", "benchmark", "input mix", "baseline", "time", "baseline time", "ratio", "min..max", "goal",
            "allocs/call", "")
    lines.append("| " + " | ".join(head) + " |")
    lines.append("|" + "---|" * len(head))
    for r in rows:
        lines.append("| " + " | ".join(r) + " |")
    print("\n".join(lines))
    if readme:
        put_into_readme(readme, lines)
    return 1 if over else 0


BEGIN, END = "<!-- bench table -->", "<!-- end of bench table -->"


def put_into_readme(path, lines):
    with open(path) as f:
        text = f.read()
    start, end = text.find(BEGIN), text.find(END)
    if start < 0 or end < start:
        raise SystemExit(f"{path}: no lines {BEGIN} ... {END}")
    text = text[:start + len(BEGIN)] + "\n" + "\n".join(lines) + "\n" + text[end:]
    with open(path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    args = sys.argv[1:]
    readme = None
    if "--readme" in args:
        i = args.index("--readme")
        readme = args[i + 1]
        del args[i:i + 2]
    sys.exit(main(args[0], readme))
