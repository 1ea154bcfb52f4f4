"""WFG1-WFG9: evolab.problems' evaluate against pymoo's, on uniform populations within the bounds.

Both evaluate the same population; their objectives must agree to 1e-12 before they are timed. The
two are timed in alternating batches and each is reported by the median of its batches. Ratios are
pymoo's time / evolab's, so above 1 means evolab is faster.
"""

import argparse
import time

import numpy as np
import pymoo.problems.many.wfg as pymoo_wfg
from harness import check, environment, fmt_ratio, fmt_time, markdown

from evolab.problems import wfg


def paired_medians(f, g, min_time, batch=3):
    tf, tg = [], []
    f(), g()
    total = 0.0
    while total < min_time or len(tf) < 5:
        for fn, out in ((f, tf), (g, tg)):
            t0 = time.perf_counter()
            for _ in range(batch):
                fn()
            dt = time.perf_counter() - t0
            out.append(dt / batch)
            total += dt
    return float(np.median(tf)), float(np.median(tg))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--quick", action="store_true", help="fewer cases and shorter timings, for a smoke run")
    args = ap.parse_args()
    sizes = [1000] if args.quick else [100, 10000]
    objs = [3] if args.quick else [2, 3, 5]
    min_time = 0.05 if args.quick else 0.3
    rows = []
    for name in wfg.__all__:
        for M in objs:
            n_var = 24
            ours = getattr(wfg, name)(n_var, M)
            theirs = getattr(pymoo_wfg, name)(n_var, M)
            for N in sizes:
                X = np.random.default_rng(N + M).random((N, n_var)) * ours.FieldDR[1]
                check(f"{name} M={M} N={N}", np.abs(ours.evaluate(X) - theirs.evaluate(X)).max() <= 1e-12)
                t_ours, t_theirs = paired_medians(lambda: ours.evaluate(X), lambda: theirs.evaluate(X), min_time)
                rows.append([name, M, N, fmt_time(t_ours), fmt_time(t_theirs), fmt_ratio(t_theirs / t_ours)])
    print(environment())
    print("n_var = 24, k = pymoo's default (4 for M = 2, 2(M-1) otherwise)\n")
    print(markdown(["problem", "M", "N", "evolab", "pymoo", "pymoo / evolab"], rows))


if __name__ == "__main__":
    main()
