#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The three programs headless against the floor, reading and writing the same files alone.

    python3 bench/headless/headless_bench.py --build build/bench [--runs 5] [--only timewright ...]

Two sets of generated shows (tools/gen_show.py): 100 shows of 1,000 cues and one show of 100,000
cues, in <build>/bench/headless_data. For each set and program, the whole batch as one process
(CPU time of the process, user and system, start-up included) beside headless_floor on the same files in the same form (compact
in place for blockstamp, indented into a folder for the batch tools). Runs of a program and of its
floor alternate; every run starts from fresh copies of the shows (copied outside the timing).
Prints the medians and the ratio program/floor; the goal is at most 1.3.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GENERATOR = os.path.join(ROOT, "tools", "gen_show.py")
GOAL = 1.3

PROGRAMS = (
    # label, program, arguments before the shows, floor form
    ("blockstamp", "blockstamp",
     ["--group", "2", "--set", "brightness=0.8", "--set", "shape=RADIAL"], "compact"),
    # The backup copy is work the floor does not do: its share, seen apart.
    ("  --no-backup", "blockstamp",
     ["--no-backup", "--group", "2", "--set", "brightness=0.8", "--set", "shape=RADIAL"],
     "compact"),
    ("timewright", "timewright", ["--duration", "60", "--transition-duration", "instant"],
     "indented"),
    ("slotshuffle", "slotshuffle", ["--map", "2,1,3,4"], "indented"),
)


def generate(folder, count, cues):
    os.makedirs(folder, exist_ok=True)
    shows = []
    for i in range(count):
        path = os.path.join(folder, f"show_{cues}_{i:03d}.json")
        if not os.path.exists(path):
            subprocess.run([sys.executable, GENERATOR, "--cues", str(cues), "--seed", str(i + 1),
                            "--out", path], check=True)
        shows.append(path)
    return shows


def fresh_copies(shows, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "in"))
    os.makedirs(os.path.join(work, "out"))
    copies = []
    for show in shows:
        target = os.path.join(work, "in", os.path.basename(show))
        shutil.copyfile(show, target)
        copies.append(target)
    return copies


def timed(command):
    """CPU seconds (user + system) of the child: on a shared machine far steadier than wall time."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", nargs="+", metavar="PROGRAM",
                        help="time these programs alone (their option variants included)")
    parser.add_argument("--bin", help="the programs from this folder instead of <build>/bin "
                        "(an earlier build beside the same floor)")
    args = parser.parse_args()
    bin_dir = args.bin or os.path.join(args.build, "bin")
    floor = os.path.join(args.build, "bench", "headless_floor")
    data = os.path.join(args.build, "bench", "headless_data")
    work = os.path.join(data, "work")
    sets = (
        ("100 shows x 1,000 cues", generate(os.path.join(data, "many"), 100, 1000)),
        ("1 show x 100,000 cues", generate(os.path.join(data, "big"), 1, 100000)),
    )
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
    os.environ.clear()
    os.environ.update(env)

    print(f"{'set':24} {'program':14} {'program s':>10} {'floor s':>9} {'ratio':>6}  goal <= {GOAL}")
    worst = 0.0
    for label, shows in sets:
        for label_program, name, options, form in PROGRAMS:
            if args.only and name not in args.only:
                continue
            tool_times, floor_times = [], []
            for _ in range(args.runs):
                copies = fresh_copies(shows, work)
                out = os.path.join(work, "out")
                if form == "compact":
                    floor_times.append(timed([floor, "compact"] + copies))
                else:
                    floor_times.append(timed([floor, "indented", out] + copies))
                copies = fresh_copies(shows, work)
                out = os.path.join(work, "out")
                extra = [] if form == "compact" else ["-o", out if len(copies) > 1
                                                      else os.path.join(out, "out.json")]
                tool_times.append(timed([os.path.join(bin_dir, name)] + options + extra + copies))
            tool, base = statistics.median(tool_times), statistics.median(floor_times)
            ratio = tool / base
            worst = max(worst, ratio)
            print(f"{label:24} {label_program:14} {tool:10.3f} {base:9.3f} {ratio:6.2f}"
                  f"  {'ok' if ratio <= GOAL else 'MISSED'}")
    shutil.rmtree(work, ignore_errors=True)
    print(f"worst ratio {worst:.2f} (goal <= {GOAL})")


if __name__ == "__main__":
    main()
