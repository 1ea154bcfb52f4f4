"""multicross (reduced surrogate, Npt 0, 1, 2, 5) against DEAP's crossovers on the same pairs,
and the cost the reduced-surrogate wrappers add over a direct call of multicross.

DEAP's operators work in place on lists, so its contender first copies every individual and
then crosses pairs (0, 1), (2, 3), ... each with probability 0.7, as DEAP's varAnd does;
multicross returns a new array too. Two copies are timed: `ind[:]` (the cheapest; the strict
baseline) and copy.deepcopy (what DEAP's toolbox.clone, used by varAnd, does by default).

Unless --system-malloc is given, glibc is told to keep freed memory instead of returning it to
the system (mallopt), for both contenders: on virtual machines a first touch of a fresh page can
cost microseconds, so timings otherwise depend on the allocator's trimming more than on the code.
"""

import argparse
import copy
import gc
import random
import time

import numpy as np
from harness import check, environment, fmt_ratio, fmt_time, markdown
from transcriptions.crossover import multicross as multicross_numpy

import multicross as multicross_module
from evolab import tanglecross as tangle_module
from evolab.tanglecross import tanglecross
from multicross import multicross

XOVR = 0.7


def deap_contender(op, pop, clone=None, **kw):
    def run():
        off = [clone(ind) for ind in pop] if clone else [ind[:] for ind in pop]
        for i in range(1, len(off), 2):
            if random.random() < XOVR:
                op(off[i - 1], off[i], **kw)
        return off

    return run


def valid_crossover(P, new, max_points, surrogate):
    """Children are the parents' genes exchanged column by column; read over the positions
    where the parents differ, the exchanged genes start unexchanged and switch at most
    `max_points` times; with the surrogate, crossed children differ from both parents."""
    crossed = 0
    for a, b, c1, c2 in zip(P[::2], P[1::2], new[::2], new[1::2]):
        if not np.all(((c1 == a) & (c2 == b)) | ((c1 == b) & (c2 == a))):
            return False
        d = a != b
        moved = np.concatenate([[False], (c1 != a)[d]])
        crossed += bool(moved.any())
        if max_points is not None and np.count_nonzero(moved[1:] != moved[:-1]) > max_points:
            return False
        if surrogate and moved.any() and moved[1:].all():
            return False
    return 0.5 * XOVR < crossed / (len(P) // 2) <= 1.0


def interleaved(fa, fb, min_time, block=5):
    """Median times of fa and fb, run in alternating blocks so that both see the same machine
    load, each block warm as in a loop of generations. The garbage collector runs as in a real
    run, but is emptied before each block, so that one contender's objects are not collected
    in the other's time."""
    ta, tb = [], []
    while sum(ta) + sum(tb) < min_time or len(ta) < 5 * block:
        for f, t in ((fa, ta), (fb, tb)):
            f()
            gc.collect()
            for _ in range(block):
                t0 = time.perf_counter()
                f()
                t.append(time.perf_counter() - t0)
    return float(np.median(ta)), float(np.median(tb))


def bench_operators(sizes, min_time):
    from deap import tools

    rows = []
    for N, L in sizes:
        rng = np.random.RandomState(N + L)
        P = rng.randint(0, 2, size=(N, L)).astype(np.int64)
        pop = P.tolist()
        for Npt, (deap_name, op, kw, max_sw) in [
            (0, ("cxUniform(indpb=0.5)", tools.cxUniform, {"indpb": 0.5}, None)),
            (1, ("cxOnePoint", tools.cxOnePoint, {}, 1)),
            (2, ("cxTwoPoint", tools.cxTwoPoint, {}, 2)),
            (5, ("cxTwoPoint", tools.cxTwoPoint, {}, 2)),
        ]:
            np.random.seed(Npt)
            ours = multicross(P, XOVR, Npt, 1)
            np.random.seed(Npt)
            check("NumPy transcription", np.array_equal(ours, multicross_numpy(P, XOVR, Npt, 1)))
            check("multicross", valid_crossover(P, ours, None if Npt == 0 else Npt, True))
            random.seed(Npt)
            run = deap_contender(op, pop, **kw)
            theirs = np.array(run())
            check("DEAP " + deap_name, valid_crossover(P, theirs, max_sw, False))
            run_clone = deap_contender(op, pop, clone=copy.deepcopy, **kw)
            check("DEAP " + deap_name + " (deepcopy)", valid_crossover(P, np.array(run_clone()), max_sw, False))
            t_ours, t_deap = interleaved(lambda: multicross(P, XOVR, Npt, 1), run, min_time)
            t_ours2, t_clone = interleaved(lambda: multicross(P, XOVR, Npt, 1), run_clone, min_time / 2, block=2)
            rows.append(
                [
                    f"{N} x {L}",
                    Npt,
                    fmt_time(t_ours),
                    "DEAP " + deap_name,
                    fmt_time(t_deap),
                    fmt_ratio(t_deap / t_ours),
                    fmt_time(t_clone),
                    fmt_ratio(t_clone / t_ours2),
                ]
            )
    return rows


def bench_wrapper(calls, repeats):
    """Median per-call times of `multicross(P, 0.7, 0, 1)` written out, `tanglecross(P)` and a
    Python-level wrapper `w(P)`, timed as timeit statements in interleaved repeats. The
    wrapper's cost is its time minus the direct call's; the Python wrapper's is what one
    Python-level call costs."""
    import itertools
    import timeit

    P = np.random.RandomState(0).randint(0, 2, size=(2, 4))
    results = []
    targets = [
        ("itertools.chain (a C callable doing almost nothing)", itertools.chain),
        ("real multicross, 2 x 4", multicross),
    ]
    for label, target in targets:
        tangle_module.multicross = target

        def w(OldChrom, XOVR=0.7, _target=target):
            return _target(OldChrom, XOVR, 0, 1)

        env = {"target": target, "tanglecross": tanglecross, "w": w, "P": P}
        stmts = {"direct": "target(P, 0.7, 0, 1)", "tanglecross": "tanglecross(P)", "python": "w(P)"}
        samples = {k: [] for k in stmts}
        for _ in range(repeats):
            for k, stmt in stmts.items():
                samples[k].append(timeit.timeit(stmt, globals=env, number=calls) / calls)
        med = {k: float(np.median(v)) for k, v in samples.items()}
        results.append(
            [
                label,
                f"{med['direct'] * 1e9:.0f} ns",
                f"{med['tanglecross'] * 1e9:.0f} ns",
                f"{med['python'] * 1e9:.0f} ns",
                f"{(med['tanglecross'] - med['direct']) * 1e9:.0f} ns",
                f"{(med['python'] - med['direct']) * 1e9:.0f} ns",
            ]
        )
    tangle_module.multicross = multicross_module.multicross
    return results


def keep_freed_memory():
    import ctypes

    libc = ctypes.CDLL("libc.so.6")
    M_TRIM_THRESHOLD, M_MMAP_THRESHOLD = -1, -3
    return bool(libc.mallopt(M_MMAP_THRESHOLD, 32 << 20) and libc.mallopt(M_TRIM_THRESHOLD, 1 << 30))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="smaller sizes, for a smoke run")
    ap.add_argument("--system-malloc", action="store_true", help="leave glibc's trimming of freed memory as it is")
    args = ap.parse_args()
    kept = not args.system_malloc and keep_freed_memory()
    sizes = [(200, 100)] if args.quick else [(1000, 100), (1000, 1000)]
    rows = bench_operators(sizes, 0.05 if args.quick else 2.0)
    malloc = "freed memory kept by glibc" if kept else "glibc's default trimming"
    print(f"multicross with SurrogateFlag 1, XOVR 0.7, 0/1 int64 population ({environment()}; {malloc})\n")
    headers = [
        "population",
        "Npt",
        "multicross",
        "contender",
        "DEAP, ind[:] copies",
        "ratio",
        "DEAP, deepcopy clones",
        "ratio",
    ]
    print(markdown(headers, rows))
    wrap = bench_wrapper(2000 if args.quick else 20000, 5 if args.quick else 31)
    print("\nCost of the wrapper: `tanglecross(P)` against the direct call `multicross(P, 0.7, 0, 1)` and a")
    print("Python-level wrapper `def w(OldChrom, XOVR=0.7): return multicross(OldChrom, XOVR, 0, 1)`")
    print("(module global `multicross` rebound to the callable named; median per call of interleaved timeit runs)\n")
    headers = [
        "multicross",
        "direct",
        "tanglecross",
        "Python wrapper",
        "tanglecross - direct",
        "Python wrapper - direct",
    ]
    print(markdown(headers, wrap))


if __name__ == "__main__":
    main()
