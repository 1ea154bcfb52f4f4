"""Shared benchmark harness: median timings in one process and Markdown tables of ratios.

Every contender's answer is checked against evolab's before it is timed (`check`), and
ratios are contender time / evolab time, so a ratio above 1 means evolab is faster.
"""

import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))  # the NumPy transcriptions


def median_time(fn, min_time=0.2, max_repeat=200, min_repeat=3, budget=None):
    """Median wall time of fn() over repeats lasting about `min_time` seconds in all.
    A single run longer than `budget` seconds is reported after that one run."""
    t0 = time.perf_counter()
    fn()
    first = time.perf_counter() - t0
    if budget is not None and first > budget:
        return first
    times = [first]
    total = first
    while (total < min_time or len(times) < min_repeat) and len(times) < max_repeat:
        t0 = time.perf_counter()
        fn()
        dt = time.perf_counter() - t0
        times.append(dt)
        total += dt
    return float(np.median(times))


def fmt_time(t):
    if t is None:
        return "-"
    if t < 1e-3:
        return f"{t * 1e6:.1f} µs"
    if t < 1:
        return f"{t * 1e3:.2f} ms"
    return f"{t:.2f} s"


def fmt_ratio(r):
    if r is None:
        return "-"
    return f"{r:,.0f}x" if r >= 100 else f"{r:.1f}x"


def markdown(headers, rows):
    out = ["| " + " | ".join(headers) + " |", "|" + "|".join("---" for _ in headers) + "|"]
    out += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(out)


def check(name, ok):
    if not ok:
        raise AssertionError(f"{name} disagrees with evolab; not timed")


def environment():
    import platform

    return f"Python {platform.python_version()}, NumPy {np.__version__}, {platform.machine()}, {os.cpu_count()} cores"
