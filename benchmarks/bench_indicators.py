"""The quality indicators side by side with moocore, pygmo and pymoo, on seeded float64 sets.

hypervolume: evolab's `hypervolume(ObjV, ref)` against moocore's `hypervolume(ObjV, ref=ref)`,
pygmo's `hypervolume(ObjV).compute(ref)` and pymoo's `HV(ref_point=ref)(ObjV)` (which calls
moocore). Sets: `uniform` is rand(N, M) (most rows dominated), `front` is N points on the unit
sphere's positive orthant (all mutually non-dominated); the reference point is 1.1 in every
objective. Every contender's answer is checked against evolab's (relative 1e-9) before it is
timed. Each cell is the contender's median time and, in parentheses, contender time / evolab
time (above 1x evolab is faster); runs under a second are timed in batches alternating with
evolab's, the ratio from the two medians. A run estimated (from the previous size) to take over
a minute is skipped.
"""

import argparse
import time

import numpy as np
from harness import check, environment, fmt_ratio, fmt_time, markdown, median_time

from evolab.hvcontrib import hvcontrib
from evolab.hypervolume import hypervolume

BUDGET = 60.0


def points(kind, N, M):
    rs = np.random.RandomState(1000 * M + N)
    if kind == "uniform":
        return rs.rand(N, M)
    X = np.abs(rs.randn(N, M)) + 1e-6
    return X / np.linalg.norm(X, axis=1, keepdims=True)


def paired_medians(ours, theirs, rounds=11, target=0.02):
    """Median times of two functions measured in alternating batches (same load for both)."""

    def batch_size(f):
        t0 = time.perf_counter()
        f()
        return max(1, int(target / max(time.perf_counter() - t0, 1e-7)))

    k_ours, k_theirs = batch_size(ours), batch_size(theirs)
    a, b = [], []
    for _ in range(rounds):
        for f, k, out in ((ours, k_ours, a), (theirs, k_theirs, b)):
            t0 = time.perf_counter()
            for _ in range(k):
                f()
            out.append((time.perf_counter() - t0) / k)
    return float(np.median(a)), float(np.median(b))


def hv_contenders():
    out = {}
    try:
        import moocore

        out["moocore"] = lambda X, r: moocore.hypervolume(X, ref=r)
    except ImportError:
        pass
    try:
        import pygmo

        out["pygmo"] = lambda X, r: pygmo.hypervolume(X).compute(r)
    except ImportError:
        pass
    try:
        from pymoo.indicators.hv import HV

        out["pymoo"] = lambda X, r: HV(ref_point=r)(X)
    except ImportError:
        pass
    return out


def hypervolume_table(sizes, Ms, log):
    contenders = hv_contenders()
    names = list(contenders)
    rows, last = [], {}
    for kind in ("uniform", "front"):
        for M in Ms:
            for N in sizes + ([100000] if M == 2 else []):
                X, ref = points(kind, N, M), np.full(M, 1.1)
                prev = last.get((kind, M, "evolab"))
                est = prev[1] * (N / prev[0]) ** (M - 1) if prev and M >= 4 else 0.0
                if est > BUDGET:
                    rows.append([kind, M, N, "skipped"] + ["skipped"] * len(names))
                    continue
                want = hypervolume(X, ref)
                ours = lambda: hypervolume(X, ref)  # noqa: E731
                t_ours = median_time(ours, min_time=0.5, min_repeat=3, budget=1.0)
                last[(kind, M, "evolab")] = (N, t_ours)
                cells = [kind, M, N, fmt_time(t_ours)]
                for name in names:
                    fn = contenders[name]
                    p = last.get((kind, M, name))
                    power = 2 if M <= 3 else M - 1
                    if p and p[1] * (N / p[0]) ** power > BUDGET:
                        cells.append("skipped")
                        continue
                    t0 = time.perf_counter()
                    got = fn(X, ref)
                    first = time.perf_counter() - t0
                    check(f"{name} {kind} M={M} N={N}", abs(got - want) <= 1e-9 * abs(want))
                    theirs = lambda: fn(X, ref)  # noqa: E731
                    if first < 1.0 and t_ours < 1.0:
                        a, b = paired_medians(ours, theirs)
                        ratio = b / a
                        t = b
                    else:
                        t = first
                        ratio = t / t_ours
                    last[(kind, M, name)] = (N, t)
                    cells.append(f"{fmt_time(t)} ({fmt_ratio(ratio)})")
                rows.append(cells)
                log(" | ".join(str(c) for c in cells))
    return markdown(["set", "M", "N", "evolab"] + names, rows)


def contrib_table(sizes, log):
    """hvcontrib on fronts (no dominated rows, where moocore's default, which ignores dominated
    rows, computes the same quantity) against moocore's hv_contributions and pygmo's
    contributions."""
    contenders = {}
    try:
        import moocore

        contenders["moocore"] = lambda X, r: moocore.hv_contributions(X, ref=r)
    except ImportError:
        pass
    try:
        import pygmo

        contenders["pygmo"] = lambda X, r: pygmo.hypervolume(X).contributions(r)
    except ImportError:
        pass
    names = list(contenders)
    rows = []
    for M in (2, 3, 4):
        for N in sizes + ([100000] if M == 2 else []):
            if M == 4 and N > 1000:
                continue
            X, ref = points("front", N, M), np.full(M, 1.1)
            want = hvcontrib(X, ref).ravel()
            ours = lambda: hvcontrib(X, ref)  # noqa: E731
            t_ours = median_time(ours, min_time=0.5, min_repeat=3, budget=1.0)
            cells = ["front", M, N, fmt_time(t_ours)]
            for name in names:
                fn = contenders[name]
                if name == "pygmo" and M == 4 and N > 100:
                    cells.append("skipped")
                    continue
                t0 = time.perf_counter()
                got = np.asarray(fn(X, ref)).ravel()
                first = time.perf_counter() - t0
                check(f"{name} contributions M={M} N={N}", np.allclose(got, want, rtol=1e-8, atol=1e-15))
                if first < 1.0 and t_ours < 1.0:
                    a, b = paired_medians(ours, lambda: fn(X, ref))
                    t, ratio = b, b / a
                else:
                    t, ratio = first, first / t_ours
                cells.append(f"{fmt_time(t)} ({fmt_ratio(ratio)})")
            rows.append(cells)
            log(" | ".join(str(c) for c in cells))
    return markdown(["set", "M", "N", "evolab"] + names, rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--quick", action="store_true", help="smaller sizes, for a smoke run")
    ap.add_argument("--M", type=int, nargs="+", default=[2, 3, 4, 5], help="the hypervolume's numbers of objectives")
    ap.add_argument("--sizes", type=int, nargs="+", help="the hypervolume's numbers of rows (default 100 1000 10000)")
    ap.add_argument("--no-contrib", action="store_true", help="the hypervolume table only")
    args = ap.parse_args()
    sizes = args.sizes or ([100, 1000] if args.quick else [100, 1000, 10000])
    log = lambda s: print(s, flush=True)  # noqa: E731
    table = hypervolume_table(sizes, args.M, log)
    contrib = None if args.no_contrib else contrib_table(sizes, log)
    print(f"\nhypervolume ({environment()})\n")
    print(table)
    if contrib is not None:
        print("\nhvcontrib on fronts\n")
        print(contrib)


if __name__ == "__main__":
    main()
