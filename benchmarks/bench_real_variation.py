"""sbxcross, polyjolt, gaussjolt and diffcross against pymoo, DEAP and the draws alone.

Populations of Nind x 30 float64 genes inside random bounds. Before timing, evolab and its
NumPy transcription run from the same generator state and must give the same children bit for
bit and leave the same state; every peer's children are checked to have the population's
shape, to lie within the bounds (DEAP's unbounded mutGaussian excepted) and to change about
the share of genes the parameters promise. Each row times evolab, the peers and the draws of
evolab's contract alone (the floor NumPy's generator sets) in alternating batches and reports
each by its median.

Peers, with the parameters of evolab's defaults: pymoo's operators at their array level
(`SBX()._do`, `PM()._do`, `GaussianMutation()._do`: no Population objects, pymoo's fastest
path; SBX with the crossover probability 0.9 applied as its `Crossover.do` does) and DEAP's
cxSimulatedBinaryBounded, mutPolynomialBounded and mutGaussian on lists, pair by pair and row
by row as a DEAP loop calls them. diffcross has no array-level peer in either library; pymoo's
DE crossover (DEX) runs on Population objects, and is timed that way with pymoo's own parents.
"""

import argparse
import random
import time

import numpy as np
from harness import check, environment, fmt_ratio, fmt_time, markdown
from transcriptions import real_variation as T

from evolab.diffcross import diffcross
from evolab.gaussjolt import gaussjolt
from evolab.polyjolt import polyjolt
from evolab.sbxcross import sbxcross

NVAR = 30


def paired_medians(fns, min_time, batch):
    """Median time per call of each fn, in alternating batches. Each round starts with another
    fn: the batch that follows a peer's (DEAP's lists, pymoo's arrays) finds the caches cold, and
    a fixed order would charge that to the same fn every round."""
    times = [[] for _ in fns]
    for fn in fns:
        fn()
    total, start = 0.0, 0
    while total < min_time or len(times[0]) < 7 or start % len(fns):
        for k in range(len(fns)):
            i = (start + k) % len(fns)
            t0 = time.perf_counter()
            for _ in range(batch):
                fns[i]()
            dt = time.perf_counter() - t0
            times[i].append(dt / batch)
            total += dt
        start += 1
    return [float(np.median(t)) for t in times]


def same_run(f, g, *args):
    np.random.seed(2024)
    a, sa = f(*args), np.random.get_state()
    np.random.seed(2024)
    b, sb = g(*args), np.random.get_state()
    return np.array_equal(a.view(np.uint64), b.view(np.uint64)) and np.array_equal(sa[1], sb[1]) and sa[2:] == sb[2:]


def plausible(Y, X, FieldDR, share, bounded=True):
    """Shape, bounds, and the share of changed genes within 40% of the expected one."""
    Y = np.asarray(Y, dtype=float)
    inside = not bounded or bool(np.all((Y >= FieldDR[0]) & (Y <= FieldDR[1])))
    changed = float(np.mean(Y != X))
    return Y.shape == X.shape and inside and abs(changed - share) <= 0.4 * share


def problem(FieldDR):
    from pymoo.core.problem import Problem

    return Problem(n_var=NVAR, n_obj=1, xl=FieldDR[0], xu=FieldDR[1])


def pymoo_sbx(prob, X, rng):
    """SBX()._do on the pairs, with Crossover.do's per-pair probability 0.9 and its copies."""
    from pymoo.operators.crossover.sbx import SBX

    sbx = SBX(prob=0.9, eta=15)
    Xp = np.stack([X[0::2], X[1::2]])

    def run():
        Q = sbx._do(prob, Xp, random_state=rng)
        cross = rng.random(Xp.shape[1]) < 0.9
        Q[:, ~cross] = Xp[:, ~cross]
        out = np.empty_like(X)
        out[0::2], out[1::2] = Q[0], Q[1]
        return out

    return run


def deap_sbx(rows, low, up):
    from deap.tools import cxSimulatedBinaryBounded

    def run():
        for k in range(0, len(rows) - 1, 2):
            if random.random() < 0.9:
                cxSimulatedBinaryBounded(rows[k], rows[k + 1], 15.0, low, up)
        return rows

    return run


def deap_mutation(rows, fn, *args):
    def run():
        for r in rows:
            fn(r, *args)
        return rows

    return run


def pymoo_dex(prob, X, rng):
    from pymoo.core.population import Population
    from pymoo.operators.crossover.dex import DEX

    dex = DEX(F=0.5, CR=0.9)
    pop = Population.new("X", X)
    n = len(X)

    def run():
        parents = np.array([rng.choice(n, 3, replace=False) for _ in range(n)])
        return dex.do(prob, pop, parents, random_state=rng).get("X")

    return run


def cases(Nind, X, FieldDR):
    lb, ub = FieldDR[0].tolist(), FieldDR[1].tolist()
    rows = [list(map(float, r)) for r in X]
    rng = np.random.default_rng(1)
    prob = problem(FieldDR)
    P = Nind // 2
    sd = (0.1 * (FieldDR[1] - FieldDR[0])).tolist()
    from deap.tools import mutGaussian, mutPolynomialBounded

    return [
        (
            "sbxcross",
            lambda: sbxcross(X, FieldDR),
            T.sbxcross,
            0.45,
            lambda: (np.random.rand(P), np.random.rand(P, NVAR)),
            [
                ("pymoo SBX", pymoo_sbx(prob, X, rng), True, 0.45),
                ("DEAP cxSimulatedBinaryBounded", deap_sbx([list(r) for r in rows], lb, ub), True, 0.45),
            ],
        ),
        (
            "polyjolt",
            lambda: polyjolt(X, FieldDR),
            T.polyjolt,
            1 / NVAR,
            lambda: np.random.rand(Nind, NVAR),
            [
                (
                    "pymoo PM",
                    lambda: (
                        __import__("pymoo.operators.mutation.pm", fromlist=["PM"])
                        .PM(prob=1.0, eta=20)
                        ._do(prob, X, random_state=rng)
                    ),
                    True,
                    1 / NVAR,
                ),
                (
                    "DEAP mutPolynomialBounded",
                    deap_mutation([list(r) for r in rows], mutPolynomialBounded, 20.0, lb, ub, 1 / NVAR),
                    True,
                    1 / NVAR,
                ),
            ],
        ),
        (
            "gaussjolt",
            lambda: gaussjolt(X, FieldDR),
            T.gaussjolt,
            1 / NVAR,
            lambda: (np.random.rand(Nind, NVAR), np.random.standard_normal((Nind, NVAR))),
            [
                (
                    "pymoo GaussianMutation",
                    lambda: (
                        __import__("pymoo.operators.mutation.gauss", fromlist=["G"])
                        .GaussianMutation(sigma=0.1, prob=1.0)
                        ._do(prob, X, random_state=rng)
                    ),
                    True,
                    1 / NVAR,
                ),
                (
                    "DEAP mutGaussian",
                    deap_mutation([list(r) for r in rows], mutGaussian, 0.0, sd, 1 / NVAR),
                    False,
                    1 / NVAR,
                ),
            ],
        ),
        (
            "diffcross",
            lambda: diffcross(X, FieldDR),
            T.diffcross,
            0.9,
            lambda: (np.random.rand(Nind, 4), np.random.rand(Nind, NVAR)),
            [("pymoo DEX (Population)", pymoo_dex(prob, X, rng), True, 0.9)],
        ),
    ]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--quick", action="store_true", help="shorter timings, for a smoke run")
    args = ap.parse_args()
    table = []
    for Nind in (100, 1000):
        rs = np.random.RandomState(Nind)
        lb = rs.uniform(-10, 0, NVAR)
        FieldDR = np.array([lb, lb + rs.uniform(0.5, 10, NVAR)])
        X = FieldDR[0] + rs.rand(Nind, NVAR) * (FieldDR[1] - FieldDR[0])
        for name, ours, numpy_fn, share, draws, peers in cases(Nind, X, FieldDR):
            check(f"{name}: NumPy transcription", same_run(lambda *a: ours(), lambda *a: numpy_fn(X, FieldDR)))
            check(f"{name}: evolab's children", plausible(ours(), X, FieldDR, share))
            for label, run, bounded, peer_share in peers:
                check(label, plausible(run(), X, FieldDR, peer_share, bounded))
            min_time = 0.3 if args.quick else 2.0
            times = paired_medians([ours, draws] + [p[1] for p in peers], min_time, batch=20 if Nind <= 100 else 4)
            t_ours, t_draws = times[0], times[1]
            for (label, *_), t in zip(peers, times[2:]):
                table.append(
                    [
                        name,
                        f"{Nind} x {NVAR}",
                        fmt_time(t_ours),
                        fmt_time(t_draws),
                        f"{t_ours / t_draws:.2f}",
                        label,
                        fmt_time(t),
                        fmt_ratio(t / t_ours),
                    ]
                )
    print(f"Real-valued variation, float64 genes, default parameters ({environment()})\n")
    print(
        markdown(
            [
                "operator",
                "population",
                "evolab",
                "its draws alone",
                "evolab / draws",
                "peer",
                "peer time",
                "peer / evolab",
            ],
            table,
        )
    )


if __name__ == "__main__":
    main()
