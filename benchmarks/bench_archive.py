"""archivemerge and archivethin against their plain NumPy transcriptions, and archivethin
against the crowding-distance cuts of pymoo, pygmo (crowding_distance + argsort) and DEAP
(where installed). The pygmo ratio is timed in rounds alternating with evolab's, evolab's
np.random.choice draw included.

Data: archives on the front of the unit sphere's positive orthant (M = 2, 3). archivemerge
merges a population spread radially around that front (about half of it dominating archive
members, half dominated, one in ten an exact duplicate of a member). archivethin cuts a front
whose columns are scaled to exactly [0, 1], so that its distance (gaps over range + 1) and the
peers' (gaps over the range, averaged over objectives) are proportional and choose the same rows.

OpenBLAS worker threads are kept to one (they spin after a BLAS call and take the cores the
timings run on).
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402
from operator import attrgetter  # noqa: E402

import numpy as np  # noqa: E402
from harness import check, environment, fmt_ratio, fmt_time, markdown, median_time
from transcriptions.archive import archivemerge as archivemerge_numpy
from transcriptions.archive import archivethin as archivethin_numpy
from transcriptions.archive import crowding_distances

from evolab.archivemerge import archivemerge
from evolab.archivethin import archivethin


def paired(fns, rounds=7, **kw):
    """Median times of several contenders measured in alternating rounds, so that a slow phase
    of a shared machine falls on all of them alike."""
    times = [[] for _ in fns]
    for _ in range(rounds):
        for k, fn in enumerate(fns):
            times[k].append(median_time(fn, **kw))
    return [float(np.median(t)) for t in times]


def front(rs, n, M):
    W = np.abs(rs.randn(n, M))
    return W / np.linalg.norm(W, axis=1, keepdims=True)


def merge_case(A, n, M, seed):
    rs = np.random.RandomState(seed)
    NDSetObjV = front(rs, A, M)
    ObjV = front(rs, n, M) * (1 + 0.05 * rs.randn(n, 1))
    dup = rs.rand(n) < 0.1
    ObjV[dup] = NDSetObjV[rs.randint(0, A, dup.sum())]
    Phen = rs.rand(n, 4)
    NDSet = rs.rand(A, 4)
    return Phen, ObjV, NDSet, NDSetObjV


def bench_merge(sizes):
    rows = []
    for M in (2, 3):
        for A in sizes:
            for n in sizes:
                Phen, ObjV, NDSet, NDSetObjV = merge_case(A, n, M, seed=A + 7 * n + M)
                F1, F2 = np.ones((n, 1)), np.ones((n, 1))
                ours = archivemerge(Phen, ObjV, F1, NDSet, NDSetObjV)
                ref = archivemerge_numpy(Phen, ObjV, F2, NDSet, NDSetObjV)
                check(
                    "NumPy transcription",
                    np.array_equal(F1, F2)
                    and ours[3] == ref[3]
                    and all(np.array_equal(a, b) for a, b in zip(ours[1:3], ref[1:3])),
                )
                t_ours = median_time(lambda: archivemerge(Phen, ObjV, np.ones((n, 1)), NDSet, NDSetObjV))
                t_ref = median_time(
                    lambda: archivemerge_numpy(Phen, ObjV, np.ones((n, 1)), NDSet, NDSetObjV),
                    min_time=0.5,
                    min_repeat=3,
                )
                rows.append(
                    [n, A, M, ours[1].shape[0], ours[3], fmt_time(t_ours), fmt_time(t_ref), fmt_ratio(t_ref / t_ours)]
                )
    print(
        markdown(
            ["population", "archive", "M", "new archive", "repnum", "evolab", "NumPy transcription", "ratio"], rows
        )
    )


def thin_case(N, M, seed):
    rs = np.random.RandomState(seed)
    F = front(rs, N, M)
    return (F - F.min(axis=0)) / (F.max(axis=0) - F.min(axis=0))


def pymoo_cut():
    try:
        from pymoo.operators.survival.rank_and_crowding.metrics import calc_crowding_distance
    except ImportError:
        return None
    return lambda F, NUM: np.argsort(-calc_crowding_distance(F), kind="stable")[:NUM]


def pygmo_cut():
    try:
        import pygmo
    except ImportError:
        return None
    return lambda F, NUM: np.argsort(-np.asarray(pygmo.crowding_distance(F)), kind="stable")[:NUM]


def deap_cut(M):
    try:
        from deap import base, creator, tools
    except ImportError:
        return None, None
    name = f"BenchFitness{M}"
    if not hasattr(creator, name):
        creator.create(name, base.Fitness, weights=(-1.0,) * M)
        creator.create(f"BenchIndividual{M}", list, fitness=getattr(creator, name))
    Individual = getattr(creator, f"BenchIndividual{M}")

    def make(F):
        pop = []
        for k, row in enumerate(F):
            ind = Individual([k])
            ind.fitness.values = tuple(row)
            pop.append(ind)
        return pop

    def cut(pop, NUM):
        tools.emo.assignCrowdingDist(pop)
        return sorted(pop, key=attrgetter("fitness.crowding_dist"), reverse=True)[:NUM]

    return make, cut


def mandatory_steps(F, NUM):
    """The two steps of a thinning that any exact implementation makes as NumPy makes them:
    the argsort of the N negated distances (its order of equal distances is NumPy's own, and
    depends on the whole array) and the draws of the contract's np.random.choice: NumPy's choice
    without replacement permutes the tie group (nothing is drawn for a group of one row)."""
    dis = crowding_distances(F)
    negdis = -dis
    cut = np.argsort(negdis, 0)[:NUM]
    ties = int(np.sum(dis == dis[cut[-1]]))
    if ties > 1:
        return lambda: (np.argsort(negdis, 0), np.random.permutation(ties))
    return lambda: np.argsort(negdis, 0)


def bench_thin(sizes):
    rows = []
    pymoo, pygmo = pymoo_cut(), pygmo_cut()
    for M in (2, 3):
        make, deap = deap_cut(M)
        for N in sizes:
            F = thin_case(N, M, seed=N + M)
            NUM = N // 2
            ours = archivethin(F, F, NUM)
            chosen = {tuple(r) for r in ours[1]}
            np.random.seed(1)
            ref = archivethin_numpy(F, F, NUM)
            check("NumPy transcription", all(np.array_equal(a, b) for a, b in zip(ours, ref)))
            t_ours, t_ref = paired(
                [lambda: archivethin(F, F, NUM), lambda: archivethin_numpy(F, F, NUM)], min_time=0.15, max_repeat=500
            )
            _, t_floor = paired(
                [lambda: archivethin(F, F, NUM), mandatory_steps(F, NUM)], min_time=0.15, max_repeat=500
            )
            row = [N, M, fmt_time(t_ours), fmt_time(t_ref), fmt_ratio(t_ref / t_ours)]
            floor = [fmt_time(t_floor), fmt_ratio(t_ref / t_floor)]
            t_pygmo = None
            if pymoo is not None:
                check("pymoo", {tuple(r) for r in F[pymoo(F, NUM)]} == chosen)
                t = median_time(lambda: pymoo(F, NUM), min_time=0.5, max_repeat=1000)
                row += [fmt_time(t), fmt_ratio(t / t_ours)]
            else:
                row += ["-", "-"]
            if pygmo is not None:
                check("pygmo", {tuple(r) for r in F[pygmo(F, NUM)]} == chosen)
                t_mine, t = paired(
                    [lambda: archivethin(F, F, NUM), lambda: pygmo(F, NUM)], min_time=0.15, max_repeat=500
                )
                row += [fmt_time(t), fmt_ratio(t / t_mine)]
                t_pygmo = t
            else:
                row += ["-", "-"]
            floor.append(fmt_ratio(t_pygmo / t_floor) if t_pygmo is not None else "-")
            if deap is not None:
                pop = make(F)
                check("DEAP", {tuple(ind.fitness.values) for ind in deap(pop, NUM)} == chosen)
                t = median_time(lambda: deap(pop, NUM), min_repeat=3, budget=2.0)
                row += [fmt_time(t), fmt_ratio(t / t_ours)]
            else:
                row += ["-", "-"]
            rows.append(row + floor)
    print(
        markdown(
            [
                "rows",
                "M",
                "evolab",
                "NumPy transcription",
                "ratio",
                "pymoo",
                "ratio",
                "pygmo",
                "ratio",
                "DEAP",
                "ratio",
                "argsort + draw",
                "transcription / it",
                "pygmo / it",
            ],
            rows,
        )
    )


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--quick", action="store_true", help="smaller sizes, for a smoke run")
    args = ap.parse_args()
    print(f"archivemerge, population merged into an archive ({environment()})\n")
    bench_merge([100] if args.quick else [100, 1000])
    print(f"\narchivethin, archive cut to half its rows ({environment()})\n")
    print(
        "(argsort + draw: NumPy's argsort of the negated distances and the draws of the\n"
        "np.random.choice call alone, which an exact result cannot avoid; the ratios to it bound\n"
        "what evolab can reach)\n"
    )
    bench_thin([200] if args.quick else [200, 2000, 20000])


if __name__ == "__main__":
    main()
