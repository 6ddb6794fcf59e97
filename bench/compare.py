#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Show file reading and writing: ours against RapidJSON and CPython's json, on the same files.

    python3 bench/compare.py --build build/bench [--cues 1000,10000,100000] [--python-runs 3]

Makes the generated show files if they are missing (tools/gen_show.py, into <build>/bench/
json_data), runs <build>/bench/json_bench (ours and RapidJSON in one run), times CPython's json on
the same files, measures peak memory and cold loads in fresh processes (<build>/bench/
json_load_probe), and prints the figures with the goals they are held against. All times are CPU
time, medians; see bench/README.md for what each figure means.
"""

import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GENERATOR = os.path.join(ROOT, "tools", "gen_show.py")
MB = 1e6

OPERATIONS = (
    # key, label, goal text, goal: ours/RapidJSON at least
    ("read", "read", None, None),
    ("write_compact", "compact write", "compact write >= 1.5x RapidJSON Writer", 1.5),
    ("write_indented", "indented write", "indented write >= 1.5x RapidJSON PrettyWriter", 1.5),
    ("deep_copy", "deep copy", "deep copy >= 1.5x RapidJSON CopyFrom", 1.5),
)
# Other readers on the same bytes, with the speed ours must reach as a multiple of theirs.
READ_REFERENCES = (
    ("rapidjson_utf8", "RapidJSON checking UTF-8", 2.0),
    ("simdjson", "simdjson DOM parse", 0.5),
)
GOAL_CUES = 10000
FREE_GOAL = 2.0  # ours / RapidJSON's time at most, at 10,000 cues and more
PEAK_GOAL = 1.5
COLD_GOAL = 1.1  # ours / RapidJSON read + parse at most
CANCEL_GOAL_S = 0.2  # from a load's cancel until its thread has ended, at most
CANCEL_KEEP_MB = 16  # resident growth a cancelled load leaves, at most

# Times CPython's json on one file in a process of its own; prints one JSON object of lists of
# CPU seconds. Indented dumps is the pure-Python encoder: CPython has no C one for indent.
PYTHON_TIMING = r"""
import copy, json, sys, time
path, runs, deep = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
with open(path, encoding="utf-8") as f:
    text = f.read()
def timed(fn):
    out = []
    for _ in range(runs):
        t = time.process_time()
        result = fn()
        out.append(time.process_time() - t)
        del result
    return out
doc = json.loads(text)
figures = {
    "read": timed(lambda: json.loads(text)),
    "write_compact": timed(lambda: json.dumps(doc, separators=(",", ":"), ensure_ascii=False)),
    "write_indented": timed(lambda: json.dumps(doc, indent=2, ensure_ascii=False)),
}
if deep:
    figures["deep_copy"] = timed(lambda: copy.deepcopy(doc))
print(json.dumps(figures))
"""

# Peak memory of json.load in a fresh process, as ru_maxrss (kB on Linux) before and after.
PYTHON_PEAK = r"""
import json, resource, sys
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
with open(sys.argv[1], encoding="utf-8") as f:
    doc = json.load(f)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"before_kb": before, "after_kb": after}))
"""


def show_path(data_dir, cues):
    return os.path.join(data_dir, f"show_{cues}.json")


def make_files(data_dir, cue_counts):
    os.makedirs(data_dir, exist_ok=True)
    for cues in cue_counts:
        path = show_path(data_dir, cues)
        if not os.path.exists(path):
            print(f"Generating {path} ...", flush=True)
            subprocess.run([sys.executable, GENERATOR, "--cues", str(cues), "--out", path],
                           check=True)


def run_benchmarks(bench_dir, data_dir, cue_counts):
    """Medians of the benchmark binary, keyed by (operation, library, cues). One process per file
    keeps one file in memory at a time; within it the repetitions of all cases run interleaved
    in random order, so a change in the machine's load touches every case alike."""
    binary = os.path.join(bench_dir, "json_bench")
    if not os.path.exists(binary):
        sys.exit(f"{binary} is missing: build the bench preset (RapidJSON, Debian rapidjson-dev, "
                 "must be installed)")
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    medians = {}
    for cues in cue_counts:
        out = os.path.join(bench_dir, f"json_bench_results_{cues}.json")
        print(f"Running {os.path.basename(binary)} on {cues} cues ...", flush=True)
        done = subprocess.run([binary, f"--data_dir={data_dir}", f"--benchmark_filter=/{cues}/",
                               "--benchmark_enable_random_interleaving=true",
                               "--benchmark_report_aggregates_only=true",
                               f"--benchmark_out={out}", "--benchmark_out_format=json"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"{binary} failed:\n{done.stderr}")
        # Google Benchmark's context lines are left out; the benchmark's own notes are shown.
        for line in done.stderr.splitlines():
            if line.startswith("note:"):
                print("  " + line)
        with open(out, encoding="utf-8") as f:
            report = json.load(f)
        for entry in report["benchmarks"]:
            if entry.get("run_type") != "aggregate" or entry.get("aggregate_name") != "median":
                continue
            if entry.get("error_occurred"):
                continue
            operation, library, count = entry["run_name"].split("/")[:3]
            medians[(operation, library, int(count))] = {
                "seconds": entry["cpu_time"] * scale[entry["time_unit"]],
                "bytes": entry["bytes"],
            }
    return medians


def run_python(data_dir, cues, runs, deep_copy):
    path = show_path(data_dir, cues)
    print(f"Timing CPython json on {os.path.basename(path)} ({runs} run(s)) ...", flush=True)
    done = subprocess.run([sys.executable, "-c", PYTHON_TIMING, path, str(runs),
                           "1" if deep_copy else "0"],
                          check=True, capture_output=True, text=True)
    return {op: statistics.median(times) for op, times in json.loads(done.stdout).items()}


def probe(bench_dir, *args):
    binary = os.path.join(bench_dir, "json_load_probe")
    done = subprocess.run([binary, *args], check=True, capture_output=True, text=True)
    return json.loads(done.stdout)


def peak_memory(bench_dir, path):
    """Peak memory growth of one load, as a multiple of the file size."""
    size = os.path.getsize(path)
    result = {}
    for engine in ("velkin", "rapidjson"):
        r = probe(bench_dir, "peak", engine, path)
        result[engine] = {
            "peak": (r["hwm_after_kb"] - r["hwm_before_kb"]) * 1024 / size,
            "resident": (r["rss_after_kb"] - r["rss_before_kb"]) * 1024 / size,
        }
    done = subprocess.run([sys.executable, "-c", PYTHON_PEAK, path],
                          check=True, capture_output=True, text=True)
    r = json.loads(done.stdout)
    result["cpython"] = {"peak": (r["after_kb"] - r["before_kb"]) * 1024 / size}
    return result


def cold_loads(bench_dir, path, runs):
    """Median CPU seconds of one load in a fresh process; runs interleaved so that a change in
    the machine's load touches every engine alike."""
    times = {"velkin": [], "rapidjson": [], "copy": []}
    for _ in range(runs):
        for engine in times:
            times[engine].append(probe(bench_dir, "cold", engine, path)["cpu_s"])
    return {engine: statistics.median(t) for engine, t in times.items()}


def cancelled_loads(bench_dir, path, runs):
    """A window's load cancelled halfway through, against the full load in the same run: wall
    seconds from the cancel until the reading thread has ended and freed what it held, and the
    resident memory after it as a multiple of the resident memory before the load. Each run
    first times a full load (cold, fresh process), then cancels a load at half that time."""
    full, to_idle, stopped, rss_after, rss_before, rss_at_cancel = [], [], 0, [], [], []
    for _ in range(runs):
        full_s = probe(bench_dir, "cold", "velkin", path)["wall_s"]
        full.append(full_s)
        r = probe(bench_dir, "cancel", "velkin", path, f"{full_s / 2:.6f}")
        to_idle.append(r["to_idle_s"])
        stopped += 1 if r["stopped"] else 0
        rss_before.append(r["rss_before_kb"])
        rss_at_cancel.append(r["rss_at_cancel_kb"])
        rss_after.append(r["rss_after_kb"])
    return {
        "full_load_s": statistics.median(full),
        "full_load_spread_s": [min(full), max(full)],
        "cancel_to_idle_s": statistics.median(to_idle),
        "cancel_to_idle_spread_s": [min(to_idle), max(to_idle)],
        "stopped": stopped,
        "runs": runs,
        "rss_before_kb": statistics.median(rss_before),
        "rss_at_cancel_kb": statistics.median(rss_at_cancel),
        "rss_after_kb": statistics.median(rss_after),
    }


def simdjson_version():
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libsimdjson-dev"],
                          capture_output=True, text=True)
    return done.stdout.strip() or "(not installed)"


def mbps(nbytes, seconds):
    return nbytes / MB / seconds if seconds else float("nan")


def fmt(value, digits=1):
    return "-" if value is None else f"{value:.{digits}f}"


def ratio(a, b):
    return a / b if a is not None and b else None


def print_size_table(cues, medians, python):
    rows = []
    for key, label, _, _ in OPERATIONS:
        ours = medians.get((key, "velkin", cues))
        rapid = medians.get((key, "rapidjson", cues))
        if not ours:
            continue
        nbytes = ours["bytes"]
        py_seconds = python.get(key) if python else None
        rows.append((label,
                     mbps(nbytes, ours["seconds"]),
                     mbps(nbytes, rapid["seconds"]) if rapid else None,
                     mbps(nbytes, py_seconds) if py_seconds else None,
                     ours["seconds"] * 1e3,
                     ratio(rapid["seconds"], ours["seconds"]) if rapid else None,
                     ratio(py_seconds, ours["seconds"]),
                     ratio(py_seconds, rapid["seconds"]) if rapid else None))
    read = medians.get(("read", "velkin", cues))
    if read:
        print(f"\n{cues:,} cues ({read['bytes'] / MB:.1f} MB indented)")
    head = ("operation", "ours MB/s", "RapidJSON", "CPython", "ours ms",
            "ours/RapidJSON", "ours/CPython", "RapidJSON/CPython")
    print(f"  {head[0]:<15}{head[1]:>10}{head[2]:>11}{head[3]:>10}{head[4]:>10}"
          f"{head[5]:>16}{head[6]:>14}{head[7]:>19}")
    for r in rows:
        print(f"  {r[0]:<15}{fmt(r[1]):>10}{fmt(r[2]):>11}{fmt(r[3]):>10}{fmt(r[4], 2):>10}"
              f"{fmt(r[5], 2):>16}{fmt(r[6], 2):>14}{fmt(r[7], 2):>19}")
    ours_read = medians.get(("read", "velkin", cues))
    for key, label, _ in READ_REFERENCES:
        other = medians.get(("read", key, cues))
        if ours_read and other:
            print(f"  (read by {label}: {mbps(other['bytes'], other['seconds']):.1f} MB/s, "
                  f"ours/it {other['seconds'] / ours_read['seconds']:.2f})")
    ours_free = medians.get(("free", "velkin", cues))
    rapid_free = medians.get(("free", "rapidjson", cues))
    if ours_free and rapid_free:
        print(f"  (freeing a document, not in the figures above: ours "
              f"{ours_free['seconds'] * 1e3:.2f} ms, RapidJSON {rapid_free['seconds'] * 1e3:.2f} ms)")


def verdict(met):
    return "met" if met else "NOT met"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/bench", help="build folder (default build/bench)")
    parser.add_argument("--cues", default="1000,10000,100000",
                        help="cue counts of the generated files (default 1000,10000,100000)")
    parser.add_argument("--python-runs", type=int, default=3,
                        help="CPython runs per figure (default 3; 1 for files over 100 MB)")
    parser.add_argument("--cold-runs", type=int, default=5,
                        help="fresh processes per cold-load figure (default 5)")
    parser.add_argument("--no-python", action="store_true", help="leave CPython out")
    parser.add_argument("--no-probe", action="store_true",
                        help="leave out peak memory and cold loads")
    args = parser.parse_args(argv)

    cue_counts = sorted({int(c) for c in args.cues.split(",") if c.strip()})
    build = os.path.abspath(args.build)
    bench_dir = os.path.join(build, "bench")
    data_dir = os.path.join(bench_dir, "json_data")
    make_files(data_dir, cue_counts)

    medians = run_benchmarks(bench_dir, data_dir, cue_counts)
    python = {}
    if not args.no_python:
        for cues in cue_counts:
            large = os.path.getsize(show_path(data_dir, cues)) > 100 * MB
            # A deep copy of the largest file takes CPython minutes; it is left out there.
            python[cues] = run_python(data_dir, cues, 1 if large else args.python_runs,
                                      deep_copy=not large)

    largest = show_path(data_dir, cue_counts[-1])
    peak = cold = cancel = None
    if not args.no_probe:
        print(f"Peak memory and {args.cold_runs} cold loads of {os.path.basename(largest)} ...",
              flush=True)
        peak = peak_memory(bench_dir, largest)
        cold = cold_loads(bench_dir, largest, args.cold_runs)
        cancel = cancelled_loads(bench_dir, largest, args.cold_runs)

    print(f"\nShow file reading and writing: CPU time per operation, medians; MB/s over the same "
          f"bytes for all three\n(Python {platform.python_version()}, RapidJSON 1.1 with NaN/Inf "
          f"and full-precision flags;\nsimdjson {simdjson_version()} DOM when installed)")
    for cues in cue_counts:
        print_size_table(cues, medians, python.get(cues))

    if peak:
        size_mb = os.path.getsize(largest) / MB
        print(f"\nPeak memory of one load of {os.path.basename(largest)} ({size_mb:.0f} MB), as a "
              f"multiple of the file size")
        print(f"  ours (read_json)      peak {peak['velkin']['peak']:.2f}x   "
              f"resident after {peak['velkin']['resident']:.2f}x")
        print(f"  RapidJSON DOM         peak {peak['rapidjson']['peak']:.2f}x   "
              f"resident after {peak['rapidjson']['resident']:.2f}x")
        print(f"  CPython json.load     peak {peak['cpython']['peak']:.2f}x")
    if cold:
        print(f"\nCold load of {os.path.basename(largest)} in a fresh process, median of "
              f"{args.cold_runs}")
        print(f"  read file + copy bytes once  {cold['copy'] * 1e3:8.1f} ms")
        print(f"  ours (read_json)             {cold['velkin'] * 1e3:8.1f} ms   "
              f"{cold['velkin'] / cold['copy']:.2f}x")
        print(f"  RapidJSON (read + parse)     {cold['rapidjson'] * 1e3:8.1f} ms   "
              f"{cold['rapidjson'] / cold['copy']:.2f}x")

    if cancel:
        print(f"\nA load of {os.path.basename(largest)} cancelled halfway, {cancel['runs']} runs "
              f"(wall time, medians [min-max])")
        print(f"  full load                    {cancel['full_load_s'] * 1e3:8.1f} ms   "
              f"[{cancel['full_load_spread_s'][0] * 1e3:.1f}-{cancel['full_load_spread_s'][1] * 1e3:.1f}]")
        print(f"  cancel to idle               {cancel['cancel_to_idle_s'] * 1e3:8.1f} ms   "
              f"[{cancel['cancel_to_idle_spread_s'][0] * 1e3:.1f}-"
              f"{cancel['cancel_to_idle_spread_s'][1] * 1e3:.1f}]   "
              f"{cancel['cancel_to_idle_s'] / cancel['full_load_s']:.3f}x the full load; "
              f"stopped early in {cancel['stopped']} of {cancel['runs']}")
        print(f"  resident: before {cancel['rss_before_kb'] / 1024:.0f} MB, at the cancel "
              f"{cancel['rss_at_cancel_kb'] / 1024:.0f} MB, after {cancel['rss_after_kb'] / 1024:.0f} MB")

    print(f"\nGoals ({GOAL_CUES:,}-cue file for the speeds)")
    for key, _, goal, minimum in OPERATIONS:
        ours = medians.get((key, "velkin", GOAL_CUES))
        rapid = medians.get((key, "rapidjson", GOAL_CUES))
        if goal is None or not ours or not rapid:
            continue
        r = rapid["seconds"] / ours["seconds"]
        print(f"  {goal:<45} ours/RapidJSON {r:5.2f}   {verdict(r >= minimum)}")
    ours = medians.get(("read", "velkin", GOAL_CUES))
    for key, label, minimum in READ_REFERENCES:
        other = medians.get(("read", key, GOAL_CUES))
        if ours and other:
            r = other["seconds"] / ours["seconds"]
            print(f"  {'read >= ' + str(minimum) + 'x ' + label:<45} ours/it        {r:5.2f}   "
                  f"{verdict(r >= minimum)}")
    for cues in cue_counts:
        ours = medians.get(("free", "velkin", cues))
        rapid = medians.get(("free", "rapidjson", cues))
        if cues >= GOAL_CUES and ours and rapid:
            r = ours["seconds"] / rapid["seconds"]
            print(f"  {f'free <= {FREE_GOAL}x RapidJSON ({cues:,} cues)':<45} time ours/RJ   {r:5.2f}   "
                  f"{verdict(r <= FREE_GOAL)}")
    if peak:
        p = peak["velkin"]["peak"]
        print(f"  {'peak memory <= ' + str(PEAK_GOAL) + 'x file size':<45} "
              f"{p:5.2f}x                {verdict(p <= PEAK_GOAL)}")
    if cold:
        c = cold["velkin"] / cold["rapidjson"]
        print(f"  {'cold load <= ' + str(COLD_GOAL) + 'x RapidJSON read+parse':<45} "
              f"{c:5.2f}x                {verdict(c <= COLD_GOAL)}")
    if cancel:
        t = cancel["cancel_to_idle_s"]
        grown = (cancel["rss_after_kb"] - cancel["rss_before_kb"]) / 1024
        print(f"  {'cancelled load idle <= ' + str(CANCEL_GOAL_S) + ' s after the cancel':<45} "
              f"{t * 1e3:5.0f} ms               {verdict(t <= CANCEL_GOAL_S)}")
        print(f"  {'cancelled load keeps <= ' + str(CANCEL_KEEP_MB) + ' MB':<45} "
              f"{grown:5.0f} MB               {verdict(grown <= CANCEL_KEEP_MB)}")

    results = {
        "benchmarks": {"/".join((k[0], k[1], str(k[2]))): v for k, v in medians.items()},
        "cpython": {str(k): v for k, v in python.items()},
        "peak_memory": peak,
        "cold_load": cold,
        "cancelled_load": cancel,
        "when": time.strftime("%Y-%m-%dT%H:%M:%S"),
    }
    with open(os.path.join(bench_dir, "json_compare.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
