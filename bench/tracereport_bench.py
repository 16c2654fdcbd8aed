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
        win32 build) and the straightforward
        script below on the same file, each in a process of its own, and writes their wall
        times and peak resident sizes as OUT/BUILD-tracereport-RUN.json, in the JSON shape of
        the benchmark programs, so that bench/benchtable.py pairs them:
        BM_TraceReport against BM_TraceReport_Baseline_PythonCount.
    tracereport_bench.py live FILE OUT BUILD RUN COMMAND...
        times COMMAND FILE on a trace of one run that leaves a million objects alive
        ("leaking FILE 0 1 1000000") and writes its wall time and peak resident size as
        OUT/BUILD-tracereportlive-RUN.json: BM_TraceReport_MillionLive, whose peak is held
        against 100 MB.
    tracereport_bench.py count FILE
        the baseline: INIT and FREE counted per address, line by line, in plain Python.
"""
import json
import os
import random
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


def count(path):
    per_address = {}
    with open(path, "rb") as f:
        for line in f:
            fields = line.split(b"\t")
            if len(fields) < 7 or fields[1] != b"SYS":
                continue
            op, address = fields[2], fields[5]
            if op.endswith(b"INIT"):
                per_address[address] = per_address.get(address, 0) + 1
            elif op.endswith(b"FREE"):
                per_address[address] = per_address.get(address, 0) - 1
    print(sum(1 for n in per_address.values() if n > 0), "addresses with more INIT than FREE")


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


def run(path, out, build, run_number, command):
    megabytes = os.path.getsize(path) / 1e6
    mix = f"{megabytes:.0f} MB trace, runs of 200-600 objects, 0-3 left alive each"
    # The win32 report runs under Wine, where the file is on drive Z:.
    seconds, peak, rc = measure(command + [("Z:" if build == "win32" else "") + path])
    error = None if rc in (0, 1) else f"exit status {rc}"  # 1: live objects found, as the trace has
    base_seconds, base_peak, base_rc = measure([sys.executable, os.path.abspath(__file__), "count", path])
    results = {"benchmarks": [
        entry("BM_TraceReport", seconds, peak, f"mix {mix}; memory 64 MB", error),
        entry("BM_TraceReport_Baseline_PythonCount", base_seconds, base_peak, "goal 0.333",
              None if base_rc == 0 else f"exit status {base_rc}"),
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
    elif a and a[0] == "count" and len(a) == 2:
        count(a[1])
    elif a and a[0] == "run" and len(a) >= 6:
        run(a[1], a[2], a[3], a[4], a[5:])
    elif a and a[0] == "live" and len(a) >= 6:
        live(a[1], a[2], a[3], a[4], a[5:])
    else:
        sys.exit(__doc__)
