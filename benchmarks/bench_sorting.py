"""Non-dominated sorting: paretolayers (full ranking) and paretosweep (first front) against
their NumPy transcriptions and the peers that are installed (pymoo, moocore, pygmo, DEAP),
on seeded float64 data: uniform random points (many fronts) and points on a simplex (one
front). Every contender's answer is checked against evolab's before its time counts; runs
estimated to take over a minute, or to need an n x n matrix too large for memory, are skipped.
"""

import argparse
import time

import numpy as np
from harness import environment, fmt_ratio, fmt_time, markdown, median_time
from transcriptions.sorting import paretolayers as paretolayers_numpy
from transcriptions.sorting import paretosweep as paretosweep_numpy

from evolab.paretolayers import paretolayers
from evolab.paretosweep import paretosweep

BUDGET = 60.0  # seconds: a run estimated to take longer is skipped
QUADRATIC_MEMORY = 2e9  # bytes: n x n int32 matrices beyond this are skipped


def points(shape, N, M):
    rs = np.random.RandomState(1000 * M + N % 997)
    if shape == "uniform":
        return rs.rand(N, M)
    E = -np.log(rs.rand(N, M))
    return E / E.sum(axis=1, keepdims=True)


def ranks_from_fronts(fronts, N):
    r = np.full(N, -1)
    for k, f in enumerate(fronts):
        r[np.asarray(f, dtype=int)] = k
    return r


def deap_setup():
    try:
        from deap import base, creator, tools
    except ImportError:
        return None
    cache = {}

    def individuals(F):
        M = F.shape[1]
        name = "FitnessMin%d" % M
        if not hasattr(creator, name):
            creator.create(name, base.Fitness, weights=(-1.0,) * M)
            creator.create("Individual%d" % M, list, fitness=getattr(creator, name))
        key = id(F)
        if key not in cache:
            Ind = getattr(creator, "Individual%d" % M)
            inds = []
            for row in F.tolist():
                ind = Ind(row)
                ind.fitness.values = tuple(row)
                inds.append(ind)
            cache.clear()
            cache[key] = (F, inds, {id(ind): i for i, ind in enumerate(inds)})
        return cache[key]

    def fronts_to_ranks(F, fronts):
        _, _, where = individuals(F)
        return ranks_from_fronts([[where[id(ind)] for ind in f] for f in fronts], F.shape[0])

    def sort_nd(F):
        _, inds, _ = individuals(F)
        return lambda: tools.sortNondominated(inds, len(inds))

    def sort_log(F):
        _, inds, _ = individuals(F)
        return lambda: tools.sortLogNondominated(inds, len(inds))

    def first_nd(F):
        _, inds, _ = individuals(F)
        return lambda: tools.sortNondominated(inds, len(inds), first_front_only=True)

    return sort_nd, sort_log, first_nd, fronts_to_ranks, individuals


def full_contenders():
    """name -> (make(F) -> callable, answer(F, result) -> 0-based ranks, quadratic memory)."""
    out = {
        "NumPy transcription": (
            lambda F: lambda: paretolayers_numpy(F, F.shape[0] + 1),
            lambda F, r: r[1].ravel().astype(int) - 1,
            False,
        )
    }
    try:
        import moocore

        out["moocore pareto_rank"] = (lambda F: lambda: moocore.pareto_rank(F), lambda F, r: np.asarray(r), False)
    except ImportError:
        pass
    try:
        from pymoo.functions import load_function
        from pymoo.util.nds.non_dominated_sorting import NonDominatedSorting

        fr = lambda F, r: ranks_from_fronts(r, F.shape[0])  # noqa: E731
        nds = NonDominatedSorting()
        out["pymoo NonDominatedSorting"] = (lambda F: lambda: nds.do(F), fr, False)
        methods = [
            ("fast_non_dominated_sort", {}, "auto", True),
            ("efficient_non_dominated_sort", {"strategy": "sequential"}, "auto", False),
            ("efficient_non_dominated_sort", {"strategy": "binary"}, "auto", False),
            ("dominance_degree_non_dominated_sort", {"strategy": "fast"}, "auto", True),
            ("dominance_degree_non_dominated_sort", {"strategy": "efficient"}, "auto", True),
            ("fast_best_order_sort", {}, "auto", False),
            ("tree_based_non_dominated_sort", {}, "python", False),
        ]
        for name, kw, mode, quad in methods:
            f = load_function(name, _type=mode)
            label = "pymoo " + name + ("" if not kw else " (%s)" % kw["strategy"])
            out[label] = ((lambda f, kw: lambda F: lambda: f(F, **kw))(f, kw), fr, quad)
    except ImportError:
        pass
    try:
        import pygmo

        out["pygmo fast_non_dominated_sorting"] = (
            lambda F: lambda: pygmo.fast_non_dominated_sorting(F),
            lambda F, r: np.asarray(r[3]),
            False,
        )
    except ImportError:
        pass
    deap = deap_setup()
    if deap:
        sort_nd, sort_log, _, to_ranks, _ = deap
        out["DEAP sortNondominated"] = (sort_nd, to_ranks, False)
        out["DEAP sortLogNondominated"] = (sort_log, to_ranks, False)
    return out


def first_contenders():
    """name -> (make(F) -> callable, answer(F, result) -> sorted front indices, quadratic memory)."""
    out = {"NumPy transcription": (lambda F: lambda: paretosweep_numpy(F), lambda F, r: np.asarray(r[1]), False)}
    try:
        import moocore

        out["moocore is_nondominated"] = (
            lambda F: lambda: moocore.is_nondominated(F, keep_weakly=True),
            lambda F, r: np.flatnonzero(r),
            False,
        )
    except ImportError:
        pass
    try:
        from pymoo.functions import load_function
        from pymoo.util.nds.non_dominated_sorting import NonDominatedSorting, find_non_dominated

        nds = NonDominatedSorting()
        compiled = load_function("find_non_dominated")
        out["pymoo find_non_dominated"] = (lambda F: lambda: find_non_dominated(F), lambda F, r: np.sort(r), False)
        out["pymoo NonDominatedSorting (first front)"] = (
            lambda F: lambda: nds.do(F, only_non_dominated_front=True),
            lambda F, r: np.sort(r),
            False,
        )
        out["pymoo find_non_dominated (compiled)"] = (
            lambda F: lambda: compiled(F),
            lambda F, r: np.sort(np.asarray(r, dtype=int)),
            False,
        )
    except ImportError:
        pass
    deap = deap_setup()
    if deap:
        _, _, first_nd, _, individuals = deap

        def first_idx(F, r):
            _, _, where = individuals(F)
            return np.sort([where[id(ind)] for ind in r[0]])

        out["DEAP sortNondominated (first front)"] = (first_nd, first_idx, False)
    return out


def timed_checked(fn, verify, budget):
    """Median time of fn() after a first run whose answer `verify` accepts (None when slow)."""
    t0 = time.perf_counter()
    result = fn()
    first = time.perf_counter() - t0
    verify(result)
    return first if first > budget else None


def paired_medians(ours, theirs, rounds=15, target=0.02):
    """Median times of two functions measured in alternating batches, so that both see the
    same load on a noisy machine."""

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


def run_table(kind, sizes, shapes, Ms, contenders, evolab, answer_of_evolab, log):
    names = list(contenders)
    last = {}  # (shape, M, name) -> (N, time) of the last run, for the estimates
    rows, growth = [], {}
    for shape in shapes:
        for M in Ms:
            for N in sizes:
                if N > 10000 and M != 2:
                    continue
                F = points(shape, N, M)
                want = answer_of_evolab(evolab(F))
                ours = lambda: evolab(F)  # noqa: E731
                t_ours = median_time(ours, min_time=1.0, min_repeat=5)
                growth[(shape, M, N)] = t_ours
                cells = [shape, M, N, fmt_time(t_ours)]
                ratios = {}
                for name in names:
                    make, answer, quad = contenders[name]
                    prev = last.get((shape, M, name))
                    power = 3 if "dominance_degree" in name else 2  # its work grows with fronts x N^2
                    estimate = prev[1] * (N / prev[0]) ** power if prev else 0.0
                    if (quad and 4.0 * N * N > QUADRATIC_MEMORY) or estimate > BUDGET:
                        cells.append("skipped")
                        continue

                    def verify(r, name=name, answer=answer):
                        got = answer(F, r)
                        if not np.array_equal(np.asarray(got), want):
                            raise AssertionError(f"{name} disagrees with evolab on {shape} N={N} M={M}; not timed")

                    try:
                        fn = make(F)
                        t = timed_checked(fn, verify, budget=1.0)
                        mine = t_ours
                        if t is None:  # fast enough to be timed against evolab, batch by batch
                            mine, t = paired_medians(ours, fn)
                    except AssertionError as e:
                        log(str(e))
                        cells.append("wrong answer")
                        continue
                    except Exception as e:  # a peer that fails on this input
                        log(f"{name} fails on {shape} N={N} M={M}: {type(e).__name__}: {str(e)[:80]}")
                        cells.append(f"fails ({type(e).__name__})")
                        continue
                    last[(shape, M, name)] = (N, t)
                    ratios[name] = t / mine
                    cells.append(f"{fmt_time(t)} ({fmt_ratio(t / mine)})")
                peers = {k: v for k, v in ratios.items() if k != "NumPy transcription"}
                pymoo = [v for k, v in peers.items() if k.startswith("pymoo")]
                cells.append(fmt_ratio(min(peers.values())) if peers else "-")
                cells.append(fmt_ratio(min(pymoo)) if pymoo else "-")
                rows.append(cells)
                log(f"{kind}: " + " | ".join(str(c) for c in cells))
    headers = ["data", "M", "N", "evolab"] + names + ["closest peer / evolab", "fastest pymoo / evolab"]
    return markdown(headers, rows), growth


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--quick", action="store_true", help="smaller sizes, for a smoke run")
    ap.add_argument("--only", choices=["full", "first"], help="run one table")
    ap.add_argument("--shape", choices=["uniform", "simplex"], help="run one data shape")
    ap.add_argument("--M", type=int, nargs="+", help="run these numbers of objectives only")
    ap.add_argument("--N", type=int, nargs="+", help="run these population sizes only")
    args = ap.parse_args()
    sizes = [100, 1000] if args.quick else [100, 1000, 10000, 100000]
    sizes = args.N or sizes
    shapes = [args.shape] if args.shape else ["uniform", "simplex"]
    Ms = args.M or [2, 3, 5, 10]
    log = lambda s: print("#", s, flush=True)  # noqa: E731
    print(f"Non-dominated sorting on seeded float64 data ({environment()}).")
    print("Each cell: median time (contender time / evolab time); above 1x evolab is faster. Contenders")
    print("faster than a second are timed in batches alternating with evolab's, the ratio taken from the")
    print("two medians; slower ones run once. The evolab column is its own median over a second.\n")
    if args.only in (None, "full"):
        table, growth = run_table(
            "full ranking",
            sizes,
            shapes,
            Ms,
            full_contenders(),
            lambda F: paretolayers(F, F.shape[0] + 1),
            lambda r: r[1].ravel().astype(int) - 1,
            log,
        )
        print("\nFull ranking: paretolayers(ObjV, N + 1)\n")
        print(table)
        for shape in shapes:
            if (shape, 2, 100000) in growth:
                g = growth[(shape, 2, 100000)] / growth[(shape, 2, 10000)]
                print(f"\nM = 2, {shape}: time grows {g:.1f}x from N = 10000 to 100000 (N log N: 12.5x).")
    if args.only in (None, "first"):
        table, growth = run_table(
            "first front", sizes, shapes, Ms, first_contenders(), lambda F: paretosweep(F), lambda r: r[1], log
        )
        print("\nFirst front: paretosweep(ObjV)\n")
        print(table)
        for shape in shapes:
            if (shape, 2, 100000) in growth:
                g = growth[(shape, 2, 100000)] / growth[(shape, 2, 10000)]
                print(f"\nM = 2, {shape}: time grows {g:.1f}x from N = 10000 to 100000 (N log N: 12.5x).")


if __name__ == "__main__":
    main()
