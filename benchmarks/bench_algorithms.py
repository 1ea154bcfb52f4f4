"""evolab.algorithms.nsga2 against pymoo's NSGA2 and DEAP's NSGA-II: quality and overhead.

Quality: ZDT1, ZDT2, ZDT3 (30 variables) and DTLZ2 (3 objectives, 12 variables), population
100, 25000 evaluations, 11 seeds each; the final population's non-dominated feasible set is
scored by evolab's hypervolume against the reference point 1.1 in every objective (checked
against moocore's). All three use the same defaults: SBX probability 0.9 and eta 15, polynomial
mutation eta 20 with probability 1 / n_var per gene (pymoo and evolab mutate a child at all
with probability 0.9, DEAP's example every child). pymoo: ``NSGA2(pop_size=100)`` as it
comes (its duplicate elimination included); DEAP: the NSGA-II of its examples (selNSGA2
survival, selTournamentDCD mating, cxSimulatedBinaryBounded, mutPolynomialBounded). The runs
of a table are spread over a few worker processes; timings are not compared there.

Overhead: the time per generation outside evaluation at population 100 and 1000 on ZDT1, 30
generations, in one process, alternating the contenders, the median of 3 runs: a run's wall
time (set-up and result included) minus the time inside the objective function, divided by the
generations. The objective function is, for each, the call its loop makes: evolab's
``problem.evaluate`` on the whole population, pymoo's ``problem._evaluate`` (pymoo's
evaluation wrapper counts as its overhead, as evolab's does), DEAP's per-individual
``evaluate`` (its conversion of the individual to an array counts as evaluation). None computes
a quality indicator per generation: evolab runs with ``history_metrics=False`` (its default
history, the hypervolume and IGD of every generation, costs some 50-70 µs more a generation at
population 100 on ZDT1).
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import argparse  # noqa: E402
import random  # noqa: E402
import time  # noqa: E402
from concurrent.futures import ProcessPoolExecutor  # noqa: E402

import numpy as np  # noqa: E402
from harness import check, environment, fmt_ratio, fmt_time, markdown  # noqa: E402

PROBLEMS = [("ZDT1", 30, 2), ("ZDT2", 30, 2), ("ZDT3", 30, 2), ("DTLZ2", 12, 3)]
REF = 1.1


def evolab_problem(name, n_var, n_obj):
    import evolab.problems as P

    return (
        P.ZDT1(n_var)
        if name == "ZDT1"
        else P.ZDT2(n_var)
        if name == "ZDT2"
        else P.ZDT3(n_var)
        if name == "ZDT3"
        else P.DTLZ2(n_var=n_var, n_obj=n_obj)
    )


def front_of(F):
    from evolab.paretosweep import paretosweep

    return F[paretosweep(F)[1]]


def hv(F):
    from evolab.hypervolume import hypervolume

    F = front_of(np.asarray(F, dtype=float))
    return hypervolume(F, np.full(F.shape[1], REF))


# ---- the three contenders, one run each ----


class Timed:
    """An objective function that adds up the time spent in it."""

    def __init__(self, f):
        self.f, self.seconds = f, 0.0

    def __call__(self, *a, **k):
        t = time.perf_counter()
        try:
            return self.f(*a, **k)
        finally:
            self.seconds += time.perf_counter() - t


def run_evolab(name, n_var, n_obj, seed, pop=100, evals=25000, timed=False):
    from evolab.algorithms import nsga2

    problem = evolab_problem(name, n_var, n_obj)
    clock = Timed(problem.evaluate)
    problem.evaluate = clock
    t = time.perf_counter()
    res = nsga2(problem, pop_size=pop, generations=evals // pop, seed=seed, progress=False, history_metrics=not timed)
    wall = time.perf_counter() - t
    return res.ObjV, (wall - clock.seconds) / res.generations


def run_pymoo(name, n_var, n_obj, seed, pop=100, evals=25000, timed=False):
    from pymoo.algorithms.moo.nsga2 import NSGA2
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem

    problem = (
        get_problem(name.lower(), n_var=n_var) if name != "DTLZ2" else get_problem("dtlz2", n_var=n_var, n_obj=n_obj)
    )
    clock = Timed(problem._evaluate)
    problem._evaluate = clock
    t = time.perf_counter()
    res = minimize(problem, NSGA2(pop_size=pop), ("n_eval", evals), seed=seed, verbose=False)
    wall = time.perf_counter() - t
    return res.pop.get("F"), (wall - clock.seconds) / res.algorithm.n_gen


def deap_toolbox(name, n_var, n_obj):
    from deap import base, creator, tools

    key = f"FitNSGA{n_obj}"
    if not hasattr(creator, key):
        creator.create(key, base.Fitness, weights=(-1.0,) * n_obj)
        creator.create(f"IndNSGA{n_obj}", list, fitness=getattr(creator, key))
    problem = evolab_problem(name, n_var, n_obj)

    def evaluate(ind):
        return tuple(problem.evaluate(np.array(ind, dtype=float)[None, :])[0])

    tb = base.Toolbox()
    tb.register("attr", random.random)
    tb.register("individual", tools.initRepeat, getattr(creator, f"IndNSGA{n_obj}"), tb.attr, n_var)
    tb.register("population", tools.initRepeat, list, tb.individual)
    tb.register("evaluate", Timed(evaluate))
    tb.register("mate", tools.cxSimulatedBinaryBounded, low=0.0, up=1.0, eta=15.0)
    tb.register("mutate", tools.mutPolynomialBounded, low=0.0, up=1.0, eta=20.0, indpb=1.0 / n_var)
    tb.register("select", tools.selNSGA2)
    return tb


def run_deap(name, n_var, n_obj, seed, pop=100, evals=25000, timed=False):
    from deap import tools

    random.seed(seed)
    tb = deap_toolbox(name, n_var, n_obj)
    t = time.perf_counter()
    P = tb.population(n=pop)
    for ind in P:
        ind.fitness.values = tb.evaluate(ind)
    P = tb.select(P, len(P))  # assigns the crowding distance selTournamentDCD reads
    gens = evals // pop
    for _ in range(1, gens):
        off = [tb.clone(ind) for ind in tools.selTournamentDCD(P, len(P))]
        for a, b in zip(off[::2], off[1::2]):
            if random.random() <= 0.9:
                tb.mate(a, b)
            tb.mutate(a)
            tb.mutate(b)
            del a.fitness.values, b.fitness.values
        for ind in off:
            ind.fitness.values = tb.evaluate(ind)
        P = tb.select(P + off, pop)
    wall = time.perf_counter() - t
    return np.array([ind.fitness.values for ind in P]), (wall - tb.evaluate.seconds) / gens


CONTENDERS = {"evolab": run_evolab, "pymoo": run_pymoo, "DEAP": run_deap}


def quality_job(args):
    who, name, n_var, n_obj, seed = args
    F, _ = CONTENDERS[who](name, n_var, n_obj, seed)
    return who, name, seed, hv(F)


def quality(seeds, workers):
    import moocore

    F, _ = run_evolab("DTLZ2", 12, 3, 0, evals=2000)
    check("hypervolume vs moocore", abs(hv(F) - moocore.hypervolume(front_of(F), ref=[REF] * 3)) < 1e-12)
    jobs = [(who, name, n_var, n_obj, s) for name, n_var, n_obj in PROBLEMS for who in CONTENDERS for s in seeds]
    with ProcessPoolExecutor(workers) as ex:
        results = list(ex.map(quality_job, jobs))
    rows = []
    for name, _, _ in PROBLEMS:
        med = {who: float(np.median([h for w, n, _, h in results if w == who and n == name])) for who in CONTENDERS}
        lo = {who: min(h for w, n, _, h in results if w == who and n == name) for who in CONTENDERS}
        hi = {who: max(h for w, n, _, h in results if w == who and n == name) for who in CONTENDERS}
        rows.append(
            [name]
            + [f"{med[w]:.4f} ({lo[w]:.4f} .. {hi[w]:.4f})" for w in CONTENDERS]
            + ["yes" if med["evolab"] >= med["pymoo"] else "no", "yes" if med["evolab"] >= med["DEAP"] else "no"]
        )
    means = []
    for name, _, _ in PROBLEMS:
        cells = [name]
        for who in CONTENDERS:
            h = np.array([h for w, n, _, h in results if w == who and n == name])
            cells.append(f"{h.mean():.5f} ± {h.std(ddof=1) / np.sqrt(len(h)):.5f}")
        means.append(cells)
    return (
        markdown(["problem", "evolab nsga2", "pymoo NSGA2", "DEAP NSGA-II", ">= pymoo", ">= DEAP"], rows),
        markdown(["problem", "evolab nsga2", "pymoo NSGA2", "DEAP NSGA-II"], means),
    )


def overhead(pops, rounds, gens):
    rows = []
    for pop in pops:
        times = {w: [] for w in CONTENDERS}
        for r in range(rounds):
            for who, fn in CONTENDERS.items():
                times[who].append(fn("ZDT1", 30, 2, r, pop=pop, evals=pop * gens, timed=True)[1])
        med = {w: float(np.median(t)) for w, t in times.items()}
        rows.append(
            [
                pop,
                fmt_time(med["evolab"]),
                f"{fmt_time(med['pymoo'])} ({fmt_ratio(med['pymoo'] / med['evolab'])})",
                f"{fmt_time(med['DEAP'])} ({fmt_ratio(med['DEAP'] / med['evolab'])})",
            ]
        )
        print(rows[-1], flush=True)
    return markdown(["population", "evolab nsga2", "pymoo NSGA2", "DEAP NSGA-II"], rows)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="3 seeds, short overhead runs")
    ap.add_argument("--workers", type=int, default=4, help="processes for the quality runs (default 4)")
    ap.add_argument("--only", choices=["quality", "overhead"], help="one of the two tables")
    ap.add_argument("--seeds", type=int, default=11, help="seeds 0 .. N-1 of the quality table (default 11)")
    args = ap.parse_args(argv)
    seeds = range(3) if args.quick else range(args.seeds)
    out = ["# NSGA-II (bench_algorithms.py)", "", environment(), ""]
    if args.only != "overhead":
        t, m = quality(seeds, args.workers)
        print(t, m, sep="\n\n", flush=True)
        out += [
            f"Median final hypervolume over {len(seeds)} seeds (least .. greatest), reference point 1.1, "
            "population 100, 25000 evaluations:",
            "",
            t,
            "",
            f"Mean final hypervolume over the same {len(seeds)} seeds ± its standard error:",
            "",
            m,
            "",
        ]
    if args.only != "quality":
        t = overhead([100, 1000], 1 if args.quick else 3, 10 if args.quick else 30)
        print(t, flush=True)
        out += [
            "Time per generation outside evaluation (ZDT1, 30 generations, medians of 3 alternating runs):",
            "",
            t,
            "",
        ]
    if not args.quick:
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "results", "algorithms.md")
        if args.only and os.path.exists(path):
            path = path.replace(".md", f"-{args.only}.md")
        if args.seeds != 11:
            path = path.replace(".md", f"-{args.seeds}seeds.md")
        with open(path, "w") as f:
            f.write("\n".join(out))


if __name__ == "__main__":
    main()
