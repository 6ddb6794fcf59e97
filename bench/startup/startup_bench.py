#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The start of the three programs against the floors of any Qt program, in fresh processes.

    python3 bench/startup/startup_bench.py --build build/bench [--runs 40] [--platform offscreen]

Cases, each the CPU time (user and system) of a whole fresh process:
  window     the program with no argument, until its window is shown and idle, against
             startup_window_floor (an empty QMainWindow, Fusion style, shown); both are ended by
             startup_idle_probe (LD_PRELOAD) at that moment
  --help     the program's help, against startup_core_floor (a QCoreApplication built, nothing else)
  10 cues    one show of 10 cues changed and written, as each program is used without a window
             (blockstamp in place with its backup, the batch tools to a new file), against the
             same core floor; every run starts from a fresh copy of the show
Every round runs every case once, in a new random order; the figures are medians with their
quartiles, and each ratio comes with the quartiles of the ratios of the runs of one round.
Goals: a window start within 1.5 times its floor, a run without a window within 1.3 times its.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from process_times import cpu_seconds, ratio_figures, spread_text  # noqa: E402

GENERATOR = os.path.join(ROOT, "tools", "gen_show.py")
WINDOW_GOAL = 1.5
HEADLESS_GOAL = 1.3

# program, the options of a 10-cue run (the show, and -o for the batch tools, follow)
RUNS = (
    ("blockstamp", ["--group", "2", "--set", "brightness=0.8", "--set", "shape=RADIAL"]),
    ("timewright", ["--duration", "60", "--transition-duration", "instant"]),
    ("slotshuffle", ["--map", "2,1,3,4"]),
)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--runs", type=int, default=40, help="rounds (default 40)")
    parser.add_argument("--platform", default="offscreen",
                        help="Qt platform of the window starts (default offscreen; xcb under "
                             "xvfb-run or on a desktop)")
    parser.add_argument("--bin", help="the programs from this folder instead of <build>/bin")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    bin_dir = os.path.abspath(args.bin) if args.bin else os.path.join(build, "bin")
    bench = os.path.join(build, "bench")
    core_floor = os.path.join(bench, "startup_core_floor")
    window_floor = os.path.join(bench, "startup_window_floor")
    probe = os.path.join(bench, "startup_idle_probe.so")
    for needed in (core_floor, window_floor, probe):
        if not os.path.exists(needed):
            sys.exit(f"{needed} is missing: build the bench preset")

    work = tempfile.mkdtemp(prefix="startup_bench_")
    try:
        home = os.path.join(work, "home")
        os.makedirs(home, mode=0o700)
        # The programs' settings are read as in use; the window starts get a home of their own.
        base_env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_PRELOAD")}
        headless_env = dict(base_env)
        window_env = dict(base_env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                          XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM=args.platform, LD_PRELOAD=probe)
        if args.platform != "offscreen" and "DISPLAY" in os.environ:
            window_env["DISPLAY"] = os.environ["DISPLAY"]
        source = os.path.join(work, "show_10.json")
        subprocess.run([sys.executable, GENERATOR, "--cues", "10", "--out", source], check=True)
        show = os.path.join(work, "show.json")
        output = os.path.join(work, "out.json")

        def fresh_show():
            for path in os.listdir(work):
                if path.startswith("show.json") or path == "out.json":
                    os.remove(os.path.join(work, path))
            shutil.copyfile(source, show)

        # case key -> (command, environment, set-up before the clock)
        cases = {
            ("window", "floor"): ([window_floor], window_env, None),
            ("headless", "floor"): ([core_floor], headless_env, None),
        }
        for program, options in RUNS:
            executable = os.path.join(bin_dir, program)
            cases[("window", program)] = ([executable], window_env, None)
            cases[("help", program)] = ([executable, "--help"], headless_env, None)
            extra = [] if program == "blockstamp" else ["-o", output]
            cases[("run", program)] = ([executable] + options + extra + [show], headless_env,
                                       fresh_show)
        times = {key: [] for key in cases}
        print(f"{args.runs} rounds of {len(cases)} fresh processes (window platform "
              f"{args.platform}) ...", flush=True)
        for _ in range(args.runs):
            order = list(cases)
            random.shuffle(order)
            for key in order:
                command, env, set_up = cases[key]
                if set_up:
                    set_up()
                times[key].append(cpu_seconds(command, env=env, cwd=work))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"\nStart-up: CPU time of a fresh process, median (quartiles) of {args.runs} rounds")
    print(f"  {'empty QMainWindow, shown and idle':44} {spread_text(times[('window', 'floor')])}")
    print(f"  {'QCoreApplication built, nothing else':44} "
          f"{spread_text(times[('headless', 'floor')])}")
    print(f"\n  {'case':34} {'program':>22} {'ratio to floor (quartiles)':>30}  goal")
    worst = {}
    for kind, label, floor_key, goal in (
            ("window", "window until shown and idle", ("window", "floor"), WINDOW_GOAL),
            ("help", "--help", ("headless", "floor"), HEADLESS_GOAL),
            ("run", "10-cue run", ("headless", "floor"), HEADLESS_GOAL)):
        for program, _ in RUNS:
            values = times[(kind, program)]
            r, q1, q3 = ratio_figures(values, times[floor_key])
            worst[kind] = max(worst.get(kind, 0.0), r)
            print(f"  {program + ' ' + label:34} {spread_text(values):>22} "
                  f"{r:10.2f} ({q1:.2f}-{q3:.2f})        <= {goal}  "
                  f"{'met' if r <= goal else 'MISSED'}")
    print(f"\nworst: window {worst['window']:.2f} (goal <= {WINDOW_GOAL}), without a window "
          f"{max(worst['help'], worst['run']):.2f} (goal <= {HEADLESS_GOAL})")


if __name__ == "__main__":
    main()
