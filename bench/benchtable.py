#!/usr/bin/env python3
"""The table of scripts/bench.sh: reads the JSON results of every run (files named
<build>-<program>-<run>.json) and prints, for each benchmark pair of bench/benchsupport.h's
convention, the median times per call, the median ratio and its range over the runs, and the
goal. A subject labelled "limit <n> <unit>" is also checked against that time, and one labelled
"limit <n> MB of peak memory" has its counter "peak MB" (the process's peak memory) checked against n."""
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


def split(name):
    base, _, args = name.partition("/")
    return base, args


def main(folder):
    # (build, program) -> name -> list of (run, ns, entry)
    results = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        build, program, run = os.path.basename(path)[:-5].rsplit("-", 2)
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
            label = subject[0][2].get("label", "")
            if len(s_ns) < len(subject):
                rows.append((build, name, "", "error", "", "", "", "", alloc_text, "error"))
                over += 1
                continue
            peak = re.match(r"limit ([\d.]+) MB of peak memory$", label)
            if peak:
                # A memory limit: the highest peak of the runs (counter "peak MB") must stay within it.
                lim = float(peak.group(1))
                peaks = [e["peak MB"] for _, _, e in subject if e.get("peak MB") is not None]
                ok = bool(peaks) and max(peaks) <= lim
                over += not ok
                span = f"{min(peaks):.1f}..{max(peaks):.1f} MB" if peaks else "no peak"
                rows.append((build, name, "", show(statistics.median(s_ns)), "", "", span,
                             f"peak <= {lim:g} MB", alloc_text, "ok" if ok else "OVER"))
            limit = re.match(r"limit ([\d.]+) (ns|us|ms|s)$", label)
            if limit:
                lim = float(limit.group(1)) * UNITS[limit.group(2)]
                ok = statistics.median(s_ns) <= lim
                over += not ok
                rows.append((build, name, "", show(statistics.median(s_ns)), "", "", "",
                             f"<= {show(lim)}", alloc_text, "ok" if ok else "OVER"))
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
                goal = re.match(r"goal ([\d.]+)", baseline[0][2].get("label", ""))
                verdict, goal_text = "", ""
                med = statistics.median(ratios)
                if goal:
                    g = float(goal.group(1))
                    goal_text = f"<= {g:g}"
                    verdict = "ok" if med <= g else "OVER"
                    over += verdict == "OVER"
                rows.append((build, name, what, show(statistics.median(s_ns)),
                             show(statistics.median(by_run.values())), f"{med:.2f}",
                             f"{min(ratios):.2f}..{max(ratios):.2f}", goal_text, alloc_text, verdict))

    runs = max((len(v) for names in results.values() for v in names.values()), default=0)
    print(f"Medians of {runs} interleaved runs; times per call; ratio = benchmark / baseline in the same run.\n")
    head = ("build", "benchmark", "baseline", "time", "baseline time", "ratio", "min..max", "goal",
            "allocs/call", "")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for r in rows:
        print("| " + " | ".join(r) + " |")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
