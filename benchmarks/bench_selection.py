"""tourselect, wheelselect and spanselect against pymoo's TournamentSelection and DEAP's
selTournament, selRoulette and selStochasticUniversalSampling, with the draws alone.

Populations of Nind x 30 float64 genes with a fitness per row (positive, for the wheels), NSel =
Nind. pymoo's binary tournament takes a vectorised compare function on the fitness (larger
wins) and returns indices, as evolab does (`to_pop=False`, its own generator passed in). DEAP's
selections take lists of individuals with a one-objective maximised fitness. Every contender's
answer is checked first: indices or individuals of the population, the right count, no row of
zero fitness from a wheel, and floor/ceil counts from universal sampling. "draws" is the one
np.random call of evolab's operator alone (rand(NSel, 2), rand(NSel), rand(1)): the floor its
contract sets. Contenders are timed in alternating batches and reported by their medians.
"""

import argparse
import random
import sys
import time

import numpy as np
from harness import check, environment, fmt_ratio, fmt_time, markdown

from evolab.spanselect import spanselect
from evolab.tourselect import tourselect
from evolab.wheelselect import wheelselect

try:
    from pymoo.core.population import Population
    from pymoo.operators.selection.tournament import TournamentSelection
except ImportError:  # pymoo is optional
    TournamentSelection = None
try:
    from deap import base, creator, tools
except ImportError:  # DEAP is optional
    tools = None


def paired_medians(fns, min_time, batch_time=2e-3):
    """Median time per call of each function, timed in alternating batches of about
    `batch_time` seconds each (one call for the slow ones)."""
    times = [[] for _ in fns]
    batches = []
    for fn in fns:
        t0 = time.perf_counter()
        fn()
        batches.append(max(1, int(batch_time / max(time.perf_counter() - t0, 1e-7))))
    total = 0.0
    while total < min_time or len(times[0]) < 9:
        for fn, out, batch in zip(fns, times, batches):
            t0 = time.perf_counter()
            for _ in range(batch):
                fn()
            dt = time.perf_counter() - t0
            out.append(dt / batch)
            total += dt
    return [float(np.median(t)) for t in times]


def deap_population(X, F):
    if not hasattr(creator, "BenchFitnessMax"):
        creator.create("BenchFitnessMax", base.Fitness, weights=(1.0,))
        creator.create("BenchIndividual", list, fitness=creator.BenchFitnessMax)
    pop = []
    for row, f in zip(X.tolist(), F.tolist()):
        ind = creator.BenchIndividual(row)
        ind.fitness.values = (f,)
        pop.append(ind)
    return pop


def members(selected, pop):
    ids = {id(p) for p in pop}
    return all(id(s) in ids for s in selected)


def sus_counts_ok(counts, F, NSel):
    e = NSel * F / F.sum()
    return bool(np.all(counts >= np.floor(e) - 1e-9) and np.all(counts <= np.ceil(e) + 1e-9))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--time", type=float, default=1.0, help="seconds of timing per row")
    args = parser.parse_args()
    rows = []
    for Nind in (100, 1000):
        rs = np.random.RandomState(Nind)
        X = rs.rand(Nind, 30)
        F = rs.rand(Nind) + 0.01
        Fc = F.reshape(-1, 1)
        pop = deap_population(X, F) if tools else None
        random.seed(1)

        # tournament
        idx = tourselect(Fc, Nind, 2)
        check("tourselect", idx.shape == (Nind,) and idx.min() >= 0 and idx.max() < Nind)
        contenders = [lambda: tourselect(Fc, Nind, 2), lambda: np.random.rand(Nind, 2)]
        names = []
        if TournamentSelection is not None:

            def compare(pop_, P, **kwargs):
                return np.where(F[P[:, 0]] >= F[P[:, 1]], P[:, 0], P[:, 1])

            sel = TournamentSelection(func_comp=compare, pressure=2)
            ppop = Population.new("X", X)
            rng = np.random.default_rng(1)
            S = sel.do(None, ppop, Nind, 1, to_pop=False, random_state=rng)
            check("pymoo TournamentSelection", S.shape == (Nind, 1) and S.min() >= 0 and S.max() < Nind)
            contenders.append(lambda: sel.do(None, ppop, Nind, 1, to_pop=False, random_state=rng))
            names.append("pymoo TournamentSelection")
        if tools is not None:
            chosen = tools.selTournament(pop, Nind, tournsize=2)
            check("DEAP selTournament", len(chosen) == Nind and members(chosen, pop))
            contenders.append(lambda: tools.selTournament(pop, Nind, tournsize=2))
            names.append("DEAP selTournament")
        times = paired_medians(contenders, args.time)
        rows.append(("tourselect (TourSize 2)", Nind, times[0], times[1], list(zip(names, times[2:]))))

        # roulette wheel
        idx = wheelselect(Fc, Nind)
        check("wheelselect", idx.shape == (Nind,) and idx.min() >= 0 and idx.max() < Nind)
        contenders = [lambda: wheelselect(Fc, Nind), lambda: np.random.rand(Nind)]
        names = []
        if tools is not None:
            chosen = tools.selRoulette(pop, Nind)
            check("DEAP selRoulette", len(chosen) == Nind and members(chosen, pop))
            contenders.append(lambda: tools.selRoulette(pop, Nind))
            names.append("DEAP selRoulette")
        times = paired_medians(contenders, args.time)
        rows.append(("wheelselect", Nind, times[0], times[1], list(zip(names, times[2:]))))

        # stochastic universal sampling
        idx = spanselect(Fc, Nind)
        check("spanselect", sus_counts_ok(np.bincount(idx, minlength=Nind), F, Nind))
        contenders = [lambda: spanselect(Fc, Nind), lambda: np.random.rand(1)]
        names = []
        if tools is not None:
            chosen = tools.selStochasticUniversalSampling(pop, Nind)
            where = {id(p): i for i, p in enumerate(pop)}
            counts = np.bincount([where[id(c)] for c in chosen], minlength=Nind)
            check("DEAP selStochasticUniversalSampling", len(chosen) == Nind and sus_counts_ok(counts, F, Nind))
            contenders.append(lambda: tools.selStochasticUniversalSampling(pop, Nind))
            names.append("DEAP selStochasticUniversalSampling")
        times = paired_medians(contenders, args.time)
        rows.append(("spanselect", Nind, times[0], times[1], list(zip(names, times[2:]))))

    print(f"Selections, Nind x 30 float64 populations, NSel = Nind ({environment()})\n")
    table = []
    for op, n, t, t_draw, others in rows:
        cells = [op, f"{n} x 30", fmt_time(t), fmt_time(t_draw), f"{t / t_draw:.2f}"]
        peer = {name.split()[0]: (name, tt) for name, tt in others}
        for key in ("pymoo", "DEAP"):
            if key in peer:
                name, tt = peer[key]
                cells += [f"{name}: {fmt_time(tt)}", fmt_ratio(tt / t)]
            else:
                cells += ["-", "-"]
        table.append(cells)
    print(
        markdown(
            ["operator", "population", "evolab", "draws alone", "evolab / draws", "pymoo", "ratio", "DEAP", "ratio"],
            table,
        )
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
