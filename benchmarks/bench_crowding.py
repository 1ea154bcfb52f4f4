"""crowdspan against the NSGA-II crowding distances of pymoo and DEAP, and its NumPy transcription.

Data: N x M objectives on the front of the unit sphere's positive orthant (M = 2, 3) and
uniform N x 30 rows, one front (no levels), as each peer computes a front at a time. pymoo's
`calc_crowding_distance` (the function of RankAndCrowding's "cd") and DEAP's
`assignCrowdingDist` divide the sum by M; their answers times M are checked against ours
before timing. DEAP's individuals are built outside the timing.

OpenBLAS worker threads are kept to one (they spin after a BLAS call and take the cores the
timings run on).
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402

import numpy as np  # noqa: E402
from harness import check, environment, fmt_ratio, fmt_time, markdown, median_time  # noqa: E402
from transcriptions.crowding import crowdspan as crowdspan_numpy  # noqa: E402

from evolab.crowdspan import crowdspan  # noqa: E402


def paired(fns, rounds=5, **kw):
    """Median times of several contenders in alternating rounds, so that a slow phase of a
    shared machine falls on all of them alike."""
    times = [[] for _ in fns]
    for _ in range(rounds):
        for k, fn in enumerate(fns):
            times[k].append(None if fn is None else median_time(fn, **kw))
    return [None if t[0] is None else float(np.median(t)) for t in times]


def objectives(rs, n, M):
    if M <= 3:
        W = np.abs(rs.randn(n, M))
        return W / np.linalg.norm(W, axis=1, keepdims=True)
    return rs.rand(n, M)


def same(ours, theirs, M):
    theirs = np.asarray(theirs, dtype=float) * M
    fin = np.isfinite(ours[:, 0])
    return np.array_equal(fin, np.isfinite(theirs)) and np.allclose(ours[fin, 0], theirs[fin], rtol=1e-9, atol=0)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--quick", action="store_true", help="small sizes, few repeats")
    args = ap.parse_args(argv)
    sizes = [100, 1000] if args.quick else [100, 1000, 10000]
    rounds = 1 if args.quick else 5

    from deap import base, creator, tools
    from pymoo.operators.survival.rank_and_crowding.metrics import calc_crowding_distance

    rows = []
    for M in (2, 3, 30):
        if not hasattr(creator, f"FitMin{M}"):
            creator.create(f"FitMin{M}", base.Fitness, weights=(-1.0,) * M)
            creator.create(f"Ind{M}", list, fitness=getattr(creator, f"FitMin{M}"))
        for N in sizes:
            rs = np.random.RandomState(N + M)
            F = objectives(rs, N, M)
            inds = []
            for row in F:
                ind = getattr(creator, f"Ind{M}")([0.0])
                ind.fitness.values = tuple(row)
                inds.append(ind)
            ours = crowdspan(F)
            check("transcription", np.array_equal(ours, crowdspan_numpy(F)))
            check("pymoo", same(ours, calc_crowding_distance(F), M))
            tools.emo.assignCrowdingDist(inds)
            check("DEAP", same(ours, [i.fitness.crowding_dist for i in inds], M))
            fns = [
                lambda: crowdspan(F),
                lambda: crowdspan_numpy(F),
                lambda: calc_crowding_distance(F),
                lambda: tools.emo.assignCrowdingDist(inds),
            ]
            t = paired(fns, rounds=rounds, min_time=0.05 if args.quick else 0.2, budget=0.5)
            rows.append([M, N, fmt_time(t[0])] + [f"{fmt_time(x)} ({fmt_ratio(x / t[0])})" for x in t[1:]])
            print(rows[-1], flush=True)
    table = markdown(
        [
            "M",
            "N",
            "evolab crowdspan",
            "NumPy transcription",
            "pymoo calc_crowding_distance",
            "DEAP assignCrowdingDist",
        ],
        rows,
    )
    print()
    print(environment())
    print()
    print(table)
    if not args.quick:
        out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "results", "crowding.md")
        with open(out, "w") as f:
            f.write("# crowdspan (bench_crowding.py)\n\n" + environment() + "\n\n" + table + "\n")


if __name__ == "__main__":
    main()
