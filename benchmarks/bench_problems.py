"""evolab.problems' evaluate against pymoo's evaluate of the same problems (values checked
equal to 1e-12 before timing), on uniform random populations within the bounds.

Both are NumPy code of the same arithmetic, so the ratios mostly show per-call overhead (pymoo's
evaluate wraps the population, checks it and builds its output dictionary) at small N and the
vectorisation of the objective formulas at large N. OpenBLAS worker threads are kept to one.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402

import numpy as np  # noqa: E402
from harness import check, environment, fmt_ratio, fmt_time, markdown, median_time  # noqa: E402
from pymoo.problems.many import cdtlz, dtlz  # noqa: E402
from pymoo.problems.multi import osy, zdt  # noqa: E402

import evolab.problems as ep  # noqa: E402

CASES = [
    ("ZDT1(n_var=30)", ep.ZDT1(), zdt.ZDT1()),
    ("ZDT6(n_var=10)", ep.ZDT6(), zdt.ZDT6()),
    ("DTLZ2(n_var=12, n_obj=3)", ep.DTLZ2(), dtlz.DTLZ2(n_var=12)),
    ("DTLZ1(n_var=14, n_obj=10)", ep.DTLZ1(n_var=14, n_obj=10), dtlz.DTLZ1(n_var=14, n_obj=10)),
    ("DTLZ7(n_var=22, n_obj=3)", ep.DTLZ7(), dtlz.DTLZ7(n_var=22)),
    ("C2DTLZ2(n_var=12, n_obj=3)", ep.C2DTLZ2(), cdtlz.C2DTLZ2()),
    ("OSY()", ep.OSY(), osy.OSY()),
]


def paired(fns, rounds=5, **kw):
    """Median times of the contenders measured in alternating rounds."""
    times = [[] for _ in fns]
    for _ in range(rounds):
        for k, fn in enumerate(fns):
            times[k].append(median_time(fn, **kw))
    return [float(np.median(t)) for t in times]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[100, 10000])
    args = parser.parse_args()
    rows = []
    for name, ours, theirs in CASES:
        for N in args.sizes:
            X = np.random.RandomState(N).uniform(ours.xl, ours.xu, (N, ours.n_var))
            keys = ["F", "G"] if ours.n_constr else ["F"]
            mine = ours.evaluate(X)
            mine = mine if isinstance(mine, tuple) else (mine,)
            ref = theirs.evaluate(X, return_values_of=keys)
            ref = ref if isinstance(ref, (list, tuple)) else (ref,)
            check(f"pymoo {name}", all(np.allclose(a, b, rtol=1e-12, atol=1e-12) for a, b in zip(mine, ref)))
            t_ours, t_theirs = paired([lambda: ours.evaluate(X), lambda: theirs.evaluate(X, return_values_of=keys)])
            rows.append([name, N, fmt_time(t_ours), fmt_time(t_theirs), fmt_ratio(t_theirs / t_ours)])
    print(markdown(["problem", "N", "evolab", "pymoo", "pymoo / evolab"], rows))
    print()
    print(environment())


if __name__ == "__main__":
    main()
