"""igd, igdplus, gd and spacing against moocore (igd, igd_plus) and pymoo (IGD, IGDPlus, GD,
SpacingIndicator), where installed.

Data: "uniform" has both sets uniform in the unit cube; "front" has both on the positive part of
the unit sphere (the DTLZ2 front). N rows of ObjV against R = 1000 reference points, M = 2..5
objectives. Every peer's value is checked against evolab's (relative 1e-12; pymoo's spacing is
scaled by sqrt(N / (N - 1)), since it divides by N) before it is timed. Times are medians of
alternating rounds in one process; pymoo's spacing holds an N x N matrix and is left out at
N = 10000.

OpenBLAS worker threads are kept to one (they spin after a BLAS call and take the cores the
timings run on).
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402
import math  # noqa: E402

import numpy as np  # noqa: E402
from harness import check, environment, fmt_ratio, fmt_time, markdown, median_time  # noqa: E402

from evolab.gd import gd  # noqa: E402
from evolab.igd import igd  # noqa: E402
from evolab.igdplus import igdplus  # noqa: E402
from evolab.spacing import spacing  # noqa: E402

R = 1000


def sets(data, N, M, seed):
    rs = np.random.RandomState(seed)
    if data == "uniform":
        return rs.rand(N, M), rs.rand(R, M)

    def sphere(n):
        X = np.abs(rs.randn(n, M)) + 1e-12
        return X / np.linalg.norm(X, axis=1, keepdims=True)

    return sphere(N), sphere(R)


def peers():
    """indicator -> [(peer name, fn(ObjV, refSet) -> value comparable with evolab's)]."""
    out = {"igd": [], "igdplus": [], "gd": [], "spacing": []}
    try:
        import moocore

        out["igd"].append(("moocore", moocore.igd))
        out["igdplus"].append(("moocore", moocore.igd_plus))
    except ImportError:
        pass
    try:
        from pymoo.indicators.gd import GD
        from pymoo.indicators.igd import IGD
        from pymoo.indicators.igd_plus import IGDPlus

        out["igd"].append(("pymoo", lambda A, Z: IGD(Z)(A)))
        out["igdplus"].append(("pymoo", lambda A, Z: IGDPlus(Z)(A)))
        out["gd"].append(("pymoo", lambda A, Z: GD(Z)(A)))
        from pymoo.indicators.spacing import SpacingIndicator

        out["spacing"].append(("pymoo", lambda A, Z: SpacingIndicator()(A) * math.sqrt(len(A) / (len(A) - 1))))
    except ImportError:
        pass
    return out


OURS = {"igd": igd, "igdplus": igdplus, "gd": gd, "spacing": lambda A, Z: spacing(A)}
PEER_NAMES = ["moocore", "pymoo"]


def paired(fns, rounds, budget):
    """Median times of the contenders, measured in alternating rounds so that a slow phase of a
    shared machine falls on all of them alike; one that takes over `budget` seconds is timed once."""
    times = [[] for _ in fns]
    slow = [False] * len(fns)
    for r in range(rounds):
        for k, fn in enumerate(fns):
            if slow[k] and r > 0:
                continue
            t = median_time(fn, min_time=0.1, max_repeat=100, min_repeat=3, budget=budget)
            slow[k] = t > budget
            times[k].append(t)
    return [float(np.median(t)) for t in times]


def run(indicators, sizes, dims, rounds):
    table = peers()
    rows, worst = [], {}
    for name in indicators:
        ours = OURS[name]
        for data in ("uniform", "front"):
            for N in sizes:
                for M in dims:
                    A, Z = sets(data, N, M, seed=N + 10 * M + (data == "front"))
                    value = ours(A, Z)
                    contenders = [lambda: ours(A, Z)]
                    names = []
                    for peer, fn in table[name]:
                        if name == "spacing" and peer == "pymoo" and N > 2000:
                            continue
                        v = fn(A, Z)
                        check(f"{peer} {name}", abs(v - value) <= 1e-12 * abs(value) + 1e-15)
                        contenders.append(lambda fn=fn: fn(A, Z))
                        names.append(peer)
                    t = paired(contenders, rounds, budget=1.0)
                    row = [name, data, N, M, fmt_time(t[0])]
                    for peer in PEER_NAMES:
                        if peer in names:
                            tp = t[1 + names.index(peer)]
                            row += [fmt_time(tp), fmt_ratio(tp / t[0])]
                            worst[(name, peer)] = min(worst.get((name, peer), math.inf), tp / t[0])
                        else:
                            row += ["-", "-"]
                    rows.append(row)
                    print("  " + " | ".join(str(c) for c in row), flush=True)
    headers = ["indicator", "data", "N", "M", "evolab", "moocore", "ratio", "pymoo", "ratio"]
    print()
    print(markdown(headers, rows))
    print()
    print("smallest ratio per peer: " + ", ".join(f"{n} vs {p} {fmt_ratio(r)}" for (n, p), r in worst.items()))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--quick", action="store_true", help="smaller sizes, for a smoke run")
    ap.add_argument("--only", nargs="*", default=["igd", "igdplus", "gd", "spacing"], help="indicators to run")
    args = ap.parse_args()
    print(f"distance indicators, N rows against R = {R} reference points ({environment()})\n")
    if args.quick:
        run(args.only, [100, 1000], [2, 3], rounds=2)
    else:
        run(args.only, [100, 1000, 10000], [2, 3, 4, 5], rounds=5)


if __name__ == "__main__":
    main()
