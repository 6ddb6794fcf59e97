# SPDX-License-Identifier: MIT
"""CPU time of fresh processes, and the figures the process benchmarks report from repeated runs.

A process's CPU time (user and system, all its threads, from exec to exit) is read from the kernel
when it ends (wait4), so nothing of the measuring program is counted. On a shared machine CPU time
is far steadier than wall time; the scripts still interleave the runs of a program and of its
floor, and report each ratio from the runs paired that way.
"""

import os
import statistics
import subprocess


def cpu_seconds(command, env=None, cwd=None, check=True):
    """Runs the command to its end (output discarded) and returns its CPU seconds."""
    process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    err = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if check and process.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} ended with {process.returncode}:\n{err}")
    return usage.ru_utime + usage.ru_stime


def quartiles(values):
    """(first quartile, median, third quartile) of the values."""
    if len(values) == 1:
        return values[0], values[0], values[0]
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


def ratio_figures(program, floor):
    """The ratio of the medians, and the quartiles of the ratios of the paired runs (run i of the
    program over run i of its floor): the spread a ratio has on this machine now."""
    paired = [p / f for p, f in zip(program, floor)]
    q1, _, q3 = quartiles(paired)
    return statistics.median(program) / statistics.median(floor), q1, q3


def spread_text(values, scale=1e3, unit="ms", digits=1):
    """"12.3 ms (11.9-12.8)": median and quartiles."""
    q1, q2, q3 = (q * scale for q in quartiles(values))
    return f"{q2:.{digits}f} {unit} ({q1:.{digits}f}-{q3:.{digits}f})"
