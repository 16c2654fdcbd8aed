#!/usr/bin/env python3
"""The leak report on a large trace, for scripts/bench.sh.

    tracereport_bench.py make FILE [MB]
        writes a trace of about MB megabytes (100 by default): many runs of a module, each
        a few hundred objects made and freed, a few left alive, debug-log lines between the
        records, and the unload summary at each run's end (the same file for the same size).
    tracereport_bench.py leaking FILE MB RUNS LIVE
        writes a trace of a program that leaks: RUNS runs, each leaving LIVE objects alive
        at its summary, the rest of its share of MB megabytes objects made and freed again
        (MB 0: the live objects only). "leaking FILE 2048 646 5000" is a month of a program
        that leaks 5000 objects a run; "leaking FILE 0 1 1000000" a run of a million.
    tracereport_bench.py run FILE OUT BUILD RUN COMMAND...
        times COMMAND FILE (the leak report, its output thrown away; FILE on drive Z: for the
        win32 build) and the floor, "report" below, on the same file, each in a process of its
        own, and writes their wall times and peak resident sizes as
        OUT/BUILD-tracereport-RUN.json, in the JSON shape of the benchmark programs, so that
        bench/benchtable.py pairs them: BM_TraceReport against
        BM_TraceReport_Baseline_PythonReport. First both print their reports, which must be the
        same (but for the file's name and, under Wine, the line ends); when they are not, no time
        counts: BM_TraceReport is an error, and both reports are kept in OUT.
    tracereport_bench.py live FILE OUT BUILD RUN COMMAND...
        times COMMAND FILE on a trace of one run that leaves a million objects alive
        ("leaking FILE 0 1 1000000") and writes its wall time and peak resident size as
        OUT/BUILD-tracereportlive-RUN.json: BM_TraceReport_MillionLive, whose peak is held
        against 100 MB.
    tracereport_bench.py report FILE
        the floor: the report tracereport prints for FILE (no options), made line by line in
        plain Python, with its exit status (0 no live object, 1 some, 2 no record).
"""
import json
import os
import random
import re
import resource
import subprocess
import sys
import time

CLASSES = [("KGLBOBJC", "TObjectDbg", 4), ("KDIFSTRL", "TStringListDbg", 16), ("KDIFEXCP", "EWinAPIError", 116),
           ("KGLBOBJC", "TWindowsAPI", 620), ("KDIFINIF", "TIniFileDbg", 24), ("KGLBOBJC", "TRegistryStd", 32)]
OBJECTS = 4  # the traced objects' kind, OBJC; the summary's pairs are of kinds 1 to 10


def stamp(ms):
    s, ms = divmod(ms, 1000)
    m, s = divmod(s, 60)
    h, m = divmod(m, 60)
    d, h = divmod(h, 24)
    return f"{1 + d % 28:02d}.12.2026,{h:02d}:{m:02d}:{s:02d}.{ms:03d}(0000000000)"


def make(path, megabytes=100):
    rng = random.Random(26)
    target = megabytes * 1000 * 1000
    ms = 0
    written = 0
    with open(path, "w", newline="") as f:
        while written < target:
            lines = []
            live = {}
            free_addresses = [0x01240000 + 8 * i for i in range(4096)]
            rng.shuffle(free_addresses)
            for _ in range(rng.randint(200, 600)):
                ms += rng.randint(0, 3)
                if live and rng.random() < 0.48:
                    address = rng.choice(list(live))
                    tag, name, size = live.pop(address)
                    op = "FREE"
                    free_addresses.append(address)
                else:
                    address = free_addresses.pop()
                    tag, name, size = CLASSES[rng.randrange(len(CLASSES))]
                    live[address] = (tag, name, size)
                    op = "INIT"
                lines.append(f"{stamp(ms)}\tSYS\tOBJC{op}\t{tag}\t{size:010d}\t{address:08X}h\t{name}\r\n")
                if rng.random() < 0.1:
                    lines.append(f"{stamp(ms)}\tWAPI\tRegOpenKeyExA-res\t00000000h\r\n")
            # Most objects freed at the end of the run, a few left alive.
            keep = rng.randint(0, 3)
            for address in list(live)[keep:]:
                tag, name, size = live.pop(address)
                lines.append(f"{stamp(ms)}\tSYS\tOBJCFREE\t{tag}\t{size:010d}\t{address:08X}h\t{name}\r\n")
            counts = [[0, 0] for _ in range(10)]
            for tag, _, size in live.values():
                counts[OBJECTS - 1][0] += 1
                counts[OBJECTS - 1][1] += size
            summary = ";".join(f"{c},{b}" for c, b in counts) + (";MEMLEAK" if live else ";")
            lines.append(f"{stamp(ms)}\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t{summary}\r\n")
            text = "".join(lines)
            f.write(text)
            written += len(text)


def record(ms, op, cls, address):
    tag, name, size = cls
    return f"{stamp(ms)}\tSYS\tOBJC{op}\t{tag}\t{size:010d}\t{address:08X}h\t{name}\r\n"


def leaking(path, megabytes, runs, live):
    """Runs that each leave `live` objects alive, filled to their share of the size with objects
    made and freed at a few addresses."""
    share = megabytes * 1024 * 1024 // runs
    ms = 0
    with open(path, "w", newline="") as f:
        for run in range(runs):
            left = [record(ms + i // 1000, "INIT", CLASSES[i % len(CLASSES)], 0x10000000 + 16 * i) for i in range(live)]
            size = sum(len(line) for line in left)
            pairs = []
            i = 0
            while size < share:
                cls = CLASSES[i % len(CLASSES)]
                address = 0x01240000 + 8 * (i % 256)
                pair = record(ms + i // 1000, "INIT", cls, address) + record(ms + i // 1000, "FREE", cls, address)
                pairs.append(pair)
                size += len(pair)
                i += 1
            # The leaked objects are made among the others, as a program makes them.
            step = max(1, len(pairs) // max(1, live))
            lines = []
            for k, line in enumerate(left):
                lines.extend(pairs[k * step:(k + 1) * step])
                lines.append(line)
            lines.extend(pairs[len(left) * step:])
            bytes_left = sum(CLASSES[i % len(CLASSES)][2] for i in range(live))
            counts = [[0, 0] for _ in range(10)]
            counts[OBJECTS - 1] = [live, bytes_left]
            ms += max(i, live) // 1000 + 1
            summary = ";".join(f"{c},{b}" for c, b in counts) + (";MEMLEAK" if live else ";")
            lines.append(f"{stamp(ms)}\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t{summary}\r\n")
            f.write("".join(lines))


KINDS = ["APPL", "MEMR", "VDYN", "PDYN", "OBJC", "HNDL", "GMEM", "HMEM", "LMEM", "VMEM", "CUST"]
RECORD = re.compile(rb"(\d\d)\.(\d\d)\.(\d{4}),(\d\d):(\d\d):(\d\d)\.(\d{3})\(0000000000\)\tSYS\t"
                    rb"(" + b"|".join(k.encode() for k in KINDS) + rb")(INIT|FREE)\t([^\t\r\n]{8})\t(\d{10})\t"
                    rb"([0-9A-F]{8})h\t([^\r\n]*)")
SUMMARY = re.compile(rb"((?:-?\d{1,11},-?\d{1,11};){10})(?:MEMLEAK)?")
LONGEST_RECORD_LINE = 64 * 1024


def parse(line):
    """A record line's fields, or None for any other line."""
    m = RECORD.fullmatch(line)
    if not m:
        return None
    day, month, year, hour, minute, second = (int(m.group(i)) for i in range(1, 7))
    if not (1 <= month <= 12 and 1 <= day <= 31 and year > 0 and hour <= 23 and minute <= 59 and second <= 59):
        return None
    return {"time": line[:23].decode(), "kind": m.group(8).decode(), "free": m.group(9) == b"FREE",
            "tag": m.group(10).decode("latin-1"), "size": int(m.group(11)), "address": m.group(12).decode(),
            "text": m.group(13).decode("latin-1")}


def summary_counts(text):
    """The summary's (count, bytes) of kinds 1 to 10, or None when it is not one."""
    m = SUMMARY.fullmatch(text.encode("latin-1"))
    if not m:
        return None
    numbers = [int(n) for n in re.split(rb"[,;]", m.group(1))[:20]]
    if any(n < -2 ** 31 or n >= 2 ** 31 for n in numbers):
        return None
    return [(numbers[2 * k], numbers[2 * k + 1]) for k in range(10)]


def object_line(state, o):
    return f"  {state}  {o['time']}  {o['kind']}  {o['tag']}  {o['size']} bytes  {o['address']}h  {o['text']}"


def run_report(number, first, last, summary, alive, orphans):
    """The report of one run: its live objects in the order of their INITs, their classes, the
    FREE records that found nothing alive, and the summary held against what is alive."""
    out = []
    if summary:
        out.append(f"run {number}, lines {first}-{last}: unloaded {summary['time']}, summary {summary['text']}")
    else:
        out.append(f"run {number}, lines {first}-{last}: no summary; objects alive at the end of the file")
    live = sorted((o for objects in alive.values() for o in objects), key=lambda o: o["line"])
    classes = {}
    paired = [[0, 0] for _ in range(10)]
    for o in live:
        out.append(object_line("live ", o))
        count, size = classes.get(o["text"], (0, 0))
        classes[o["text"]] = (count + 1, size + o["size"])
        k = KINDS.index(o["kind"])
        if k > 0:
            paired[k - 1][0] += 1
            paired[k - 1][1] += o["size"]
    for name in sorted(classes, key=lambda n: n.encode("latin-1")):
        out.append(f"  class {name}: {classes[name][0]} live, {classes[name][1]} bytes")
    if not classes:
        out.append("  no live objects")
    for o in orphans:
        out.append(f"  warning: line {o['line']}: FREE without INIT: {o['kind']} {o['address']}h {o['text']}")
    if summary:
        counts = summary_counts(summary["text"])
        note = ""
        if counts is None:
            note = "the summary cannot be read: " + summary["text"]
        else:
            differences = [f"{KINDS[k + 1]} {counts[k][0]},{counts[k][1]} in the summary, "
                           f"{paired[k][0]},{paired[k][1]} by the records"
                           for k in range(10) if tuple(paired[k]) != counts[k]]
            if differences:
                note = "the summary disagrees with the records: " + "; ".join(differences)
        if note:
            out.append(f"  warning: line {summary['line']}: {note}")
    return out, bool(classes)


def report(path):
    """The floor: the leak report of tracereport FILE, the same text, read line by line in plain
    Python. A FREE ends the latest object alive at its kind and address, of its class if one is."""
    lines = records = 0
    long_lines = []
    incomplete = False
    runs = []
    alive, orphans, first, last = {}, [], None, None
    any_live = False
    with open(path, "rb") as f:
        for raw in f:
            if not raw.endswith(b"\n"):
                incomplete = True
                break
            lines += 1
            line = raw[:-1]
            if line.endswith(b"\r"):
                line = line[:-1]
            if len(line) > LONGEST_RECORD_LINE:
                long_lines.append((lines, len(line)))
                continue
            r = parse(line)
            if r is None:
                continue
            records += 1
            r["line"] = lines
            if r["kind"] == "APPL":
                if not r["free"]:
                    continue  # only the unload writes APPLFREE
                text, live = run_report(len(runs) + 1, first or lines, lines, r, alive, orphans)
                runs.append(text)
                any_live = any_live or live
                alive, orphans, first, last = {}, [], None, None
                continue
            if first is None:
                first = lines
            last = lines
            key = (r["kind"], r["address"])
            if not r["free"]:
                alive.setdefault(key, []).append(r)
                continue
            objects = alive.get(key)
            if not objects:
                orphans.append(r)
                continue
            pick = len(objects) - 1
            for i in range(len(objects) - 1, -1, -1):
                if objects[i]["text"] == r["text"]:
                    pick = i
                    break
            del objects[pick]
            if not objects:
                del alive[key]
    if first is not None:
        text, live = run_report(len(runs) + 1, first, last, None, alive, orphans)
        runs.append(text)
        any_live = any_live or live
    if records == 0:
        print(f"tracereport: {path}: no trace records in {lines} line" + ("" if lines == 1 else "s"), file=sys.stderr)
        return 2
    out = [f"{path}: {records} records in {lines} lines, {len(runs)} run" + ("" if len(runs) == 1 else "s")]
    for number, length in long_lines:
        out.append(f"warning: line {number}: the line is too long to be a record ({length} bytes); it is not read")
    if incomplete:
        out.append(f"warning: line {lines + 1}: the file ends inside this line; it is not read")
    for text in runs:
        out.extend(text)
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("latin-1"))
    return 1 if any_live else 0


def measure(command):
    """Wall seconds and peak resident megabytes of a command run in a child of a fresh
    interpreter (so that the peak is the command's own)."""
    probe = ("import resource, subprocess, sys, time, json\n"
             "t = time.perf_counter()\n"
             "rc = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL).returncode\n"
             "t = time.perf_counter() - t\n"
             "print(json.dumps([t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0, rc]))\n")
    out = subprocess.run([sys.executable, "-c", probe] + command, capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def entry(name, seconds, peak_mb, label, error=None):
    e = {"name": name, "run_type": "iteration", "iterations": 1, "real_time": seconds * 1e3, "cpu_time": seconds * 1e3,
         "time_unit": "ms", "label": label, "peak_mb": peak_mb}
    if error:
        e["error_occurred"] = True
        e["error_message"] = error
    return e


def differing_reports(path, name, out, build, run_number, command):
    """None when tracereport's report of the file (named `name` on its command line) is the
    floor's; else why not, with both reports kept in OUT."""
    tool = subprocess.run(command + [name], capture_output=True, stdin=subprocess.DEVNULL)
    floor = subprocess.run([sys.executable, os.path.abspath(__file__), "report", path], capture_output=True)
    text = tool.stdout.replace(b"\r\n", b"\n") if build == "win32" else tool.stdout
    if text.startswith(name.encode()) and floor.stdout.startswith(path.encode()) and \
            text[len(name):] == floor.stdout[len(path):] and tool.returncode == floor.returncode:
        return None
    for who, what in (("tool", tool.stdout), ("floor", floor.stdout)):
        with open(os.path.join(out, f"{build}-tracereport-{run_number}.{who}.txt"), "wb") as f:
            f.write(what)
    return f"its report differs from the floor's (exit status {tool.returncode}, the floor's {floor.returncode})"


def run(path, out, build, run_number, command):
    megabytes = os.path.getsize(path) / 1e6
    mix = f"{megabytes:.0f} MB trace, runs of 200-600 objects, 0-3 left alive each"
    # The win32 report runs under Wine, where the file is on drive Z:.
    name = ("Z:" if build == "win32" else "") + path
    error = differing_reports(path, name, out, build, run_number, command)
    seconds, peak, rc = measure(command + [name])
    if not error and rc not in (0, 1):  # 1: live objects found, as the trace has
        error = f"exit status {rc}"
    base_seconds, base_peak, base_rc = measure([sys.executable, os.path.abspath(__file__), "report", path])
    results = {"benchmarks": [
        entry("BM_TraceReport", seconds, peak, f"mix {mix}; memory 64 MB", error),
        entry("BM_TraceReport_Baseline_PythonReport", base_seconds, base_peak, "goal 0.333",
              None if base_rc in (0, 1) else f"exit status {base_rc}"),
    ]}
    with open(os.path.join(out, f"{build}-tracereport-{run_number}.json"), "w") as f:
        json.dump(results, f, indent=1)


def live(path, out, build, run_number, command):
    megabytes = os.path.getsize(path) / 1e6
    mix = f"{megabytes:.0f} MB trace, one run that leaves 1 M objects alive"
    seconds, peak, rc = measure(command + [("Z:" if build == "win32" else "") + path])
    error = None if rc == 1 else f"exit status {rc}"  # 1: live objects found
    results = {"benchmarks": [entry("BM_TraceReport_MillionLive", seconds, peak, f"mix {mix}; memory 100 MB", error)]}
    with open(os.path.join(out, f"{build}-tracereportlive-{run_number}.json"), "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    a = sys.argv[1:]
    if a and a[0] == "make" and len(a) in (2, 3):
        make(a[1], int(a[2]) if len(a) == 3 else 100)
    elif a and a[0] == "leaking" and len(a) == 5:
        leaking(a[1], int(a[2]), int(a[3]), int(a[4]))
    elif a and a[0] == "report" and len(a) == 2:
        sys.exit(report(a[1]))
    elif a and a[0] == "run" and len(a) >= 6:
        run(a[1], a[2], a[3], a[4], a[5:])
    elif a and a[0] == "live" and len(a) >= 6:
        live(a[1], a[2], a[3], a[4], a[5:])
    else:
        sys.exit(__doc__)
