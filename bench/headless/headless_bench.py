#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The three programs headless against the floor, reading and writing the same files alone.

    python3 bench/headless/headless_bench.py --build build/bench [--runs 7] [--only timewright ...]

Two sets of generated shows (tools/gen_show.py): 100 shows of 1,000 cues and one show of 100,000
cues, in <build>/bench/headless_data. For each set and program, the whole batch as one process
(CPU time of the process, user and system, start-up included) beside headless_floor on the same
files in the same form (compact in place for blockstamp, indented into a folder for the batch
tools); blockstamp once more beside a floor that also makes the save module's backup copy of each
show. Runs of a program and of its floor alternate; every run starts from fresh copies of the
shows (copied outside the timing). Prints the medians with their quartiles and the ratio
program/floor with the quartiles of the ratios of the paired runs. Goals: at most 1.2 on the many
small shows, at most 1.1 on the big one.
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from process_times import cpu_seconds, ratio_figures, spread_text  # noqa: E402

GENERATOR = os.path.join(ROOT, "tools", "gen_show.py")
MANY_GOAL = 1.2
BIG_GOAL = 1.1

PROGRAMS = (
    # label, program, arguments before the shows, floor form
    ("blockstamp", "blockstamp",
     ["--group", "2", "--set", "brightness=0.8", "--set", "shape=RADIAL"], "compact"),
    # The same runs beside a floor that makes the same backup through the save module: the
    # program's own share, without the backup's.
    ("  backup floor", "blockstamp",
     ["--group", "2", "--set", "brightness=0.8", "--set", "shape=RADIAL"], "compact-backup"),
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--runs", type=int, default=7)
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
        ("100 shows x 1,000 cues", generate(os.path.join(data, "many"), 100, 1000), MANY_GOAL),
        ("1 show x 100,000 cues", generate(os.path.join(data, "big"), 1, 100000), BIG_GOAL),
    )
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}

    print(f"CPU time of the whole process, median (quartiles) of {args.runs} runs; the ratio's "
          f"quartiles are those of the paired runs")
    print(f"{'set':24} {'program':14} {'program s':>22} {'floor s':>22} {'ratio':>6} "
          f"{'(quartiles)':>12}  goal")
    worst = {}
    for label, shows, goal in sets:
        for label_program, name, options, form in PROGRAMS:
            if args.only and name not in args.only:
                continue
            tool_times, floor_times = [], []
            for _ in range(args.runs):
                copies = fresh_copies(shows, work)
                out = os.path.join(work, "out")
                if form != "indented":
                    floor_times.append(cpu_seconds([floor, form] + copies, env=env))
                else:
                    floor_times.append(cpu_seconds([floor, "indented", out] + copies, env=env))
                copies = fresh_copies(shows, work)
                extra = [] if form != "indented" else ["-o", out if len(copies) > 1
                                                      else os.path.join(out, "out.json")]
                tool_times.append(cpu_seconds([os.path.join(bin_dir, name)] + options + extra +
                                              copies, env=env))
            ratio, q1, q3 = ratio_figures(tool_times, floor_times)
            worst[label] = max(worst.get(label, 0.0), ratio)
            print(f"{label:24} {label_program:14} {spread_text(tool_times, 1, 's', 2):>22} "
                  f"{spread_text(floor_times, 1, 's', 2):>22} {ratio:6.2f} ({q1:.2f}-{q3:.2f})"
                  f"  <= {goal} {'met' if ratio <= goal else 'MISSED'}")
    shutil.rmtree(work, ignore_errors=True)
    for label, _, goal in sets:
        if label in worst:
            print(f"worst ratio on {label}: {worst[label]:.2f} (goal <= {goal})")


if __name__ == "__main__":
    main()
