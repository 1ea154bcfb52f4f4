"""evolab.algorithms: nsga2 and its result, executors, termination, checkpoints, pictures."""

import os
import pickle
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import numpy as np
import pytest

from evolab.algorithms import FunctionProblem, nsga2
from evolab.algorithms._nsga2 import (
    NSGA2,
    all_real_as_none,
    any_per_row,
    dominance_tournament,
    few_tournament_winners,
    new_rows,
    permutations,
    rank_and_crowding,
    row_hashes,
    survival_order,
    tournament_key,
    tournament_winners,
)
from evolab.paretosweep import paretosweep
from evolab.polyjolt import polyjolt
from evolab.problems import BNH, DTLZ2, TNK, ZDT1, ZDT3

TIMES = ("time_operators", "time_evaluation")


def same_history(a, b):
    strip = lambda h: [{k: v for k, v in e.items() if k not in TIMES} for e in h]  # noqa: E731
    return strip(a) == strip(b)


def same_run(r, s):
    return (
        np.array_equal(r.Chrom, s.Chrom)
        and np.array_equal(r.ObjV, s.ObjV)
        and np.array_equal(r.CV, s.CV)
        and same_history(r.history, s.history)
    )


def small(problem=None, **kw):
    kw.setdefault("pop_size", 40)
    kw.setdefault("generations", 15)
    kw.setdefault("seed", 3)
    kw.setdefault("progress", False)
    return nsga2(problem if problem is not None else ZDT1(), **kw)


def sphere_pair(X):
    """Two objectives, row by row: a picklable module-level function."""
    return np.column_stack([(X**2).sum(axis=1), ((X - 1) ** 2).sum(axis=1)])


# ---- the result ----


def test_result_describes_the_final_population_and_its_front():
    problem = ZDT1()
    r = small(problem, ref_point=[10.0, 10.0])
    assert r.Chrom.shape == (40, 30) and r.ObjV.shape == (40, 2) and r.LegV.shape == (40, 1)
    assert np.all(r.LegV == 1) and np.all(r.CV == 0)
    assert np.all(r.Chrom >= 0) and np.all(r.Chrom <= 1)
    assert np.array_equal(r.ObjV, problem.evaluate(r.Chrom))
    # NDSet: exactly the non-dominated rows of the final population
    nd = np.sort(paretosweep(r.ObjV)[1])
    assert np.array_equal(np.sort([np.flatnonzero((r.Chrom == row).all(axis=1))[0] for row in r.NDSet]), nd)
    assert np.array_equal(r.NDSetObjV, problem.evaluate(r.NDSet))
    assert r.generations == 15 and r.evaluations == 600 and r.termination == "generations"
    assert [h["generation"] for h in r.history] == list(range(1, 16))
    assert [h["evaluations"] for h in r.history] == list(range(40, 601, 40))
    assert all(h["hypervolume"] > 0 for h in r.history) and r.hypervolume == r.history[-1]["hypervolume"]
    assert r.history[-1]["hypervolume"] > r.history[0]["hypervolume"]
    assert all(h["time_operators"] >= 0 and h["time_evaluation"] >= 0 for h in r.history)
    assert "nsga2 on ZDT1" in repr(r)


def test_same_seed_same_run_other_seed_other_run():
    a, b, c = small(seed=5), small(seed=5), small(seed=6)
    assert same_run(a, b) and not np.array_equal(a.ObjV, c.ObjV)
    # seed None leaves NumPy's generator alone: seeding it by hand gives the seeded run
    np.random.seed(5)
    assert same_run(small(seed=None), a)


def test_nsga2_reaches_the_quality_of_pymoo_on_zdt1():
    # pymoo's NSGA2 median over 11 seeds at 25000 evaluations is about 0.869 (benchmarks/)
    r = nsga2(ZDT1(), seed=1, progress=False)
    assert r.evaluations == 25000 and r.hypervolume > 0.866
    r = nsga2(ZDT3(), seed=1, progress=False, ref_point=[1.1, 1.1])
    assert r.hypervolume > 1.32


def test_three_objectives():
    r = small(DTLZ2(), generations=30)
    assert r.ObjV.shape == (40, 3) and r.history[-1]["hypervolume"] > r.history[0]["hypervolume"]


# ---- survival and selection keys ----


def test_rank_and_crowding_puts_infeasible_rows_after_feasible_ones_by_violation():
    ObjV = np.array([[0.0, 1.0], [1.0, 0.0], [0.5, 0.5], [1.0, 1.0], [0.0, 0.0], [2.0, 2.0], [0.1, 0.1]])
    CV = np.array([0.0, 0.0, 0.0, 0.0, 3.0, 0.5, 0.5])
    rank, crowd = rank_and_crowding(ObjV, CV)
    assert rank.tolist() == [1, 1, 1, 2, 4, 3, 3]
    assert crowd[0] == crowd[1] == np.inf and crowd[3] == np.inf and np.all(crowd[4:] == 0)
    assert np.isfinite(crowd[2])


def test_tournament_key_orders_by_rank_then_crowding_with_ties_equal():
    rank = np.array([2.0, 1.0, 1.0, 1.0, 2.0, 3.0])
    crowd = np.array([5.0, np.inf, 0.3, 0.3, 5.0, np.inf])
    key = tournament_key(rank, crowd)[:, 0]
    assert key[1] > key[2] == key[3] > key[0] == key[4] > key[5]


def test_survival_order_sorts_by_rank_then_crowding_and_breaks_ties_at_random():
    rank = np.array([2.0, 1.0, 1.0, 1.0, 1.0, 2.0])
    crowd = np.array([9.0, np.inf, 0.5, 0.5, 0.5, 1.0])
    firsts = np.zeros(6, dtype=int)
    np.random.seed(0)
    for _ in range(600):
        order = survival_order(rank, crowd)
        assert order[0] == 1 and set(order[1:4]) == {2, 3, 4} and order[4:].tolist() == [0, 5]
        firsts[order[1]] += 1
    # each of the three tied rows leads the tie about a third of the time, not always the first
    assert np.all(np.abs(firsts[2:5] - 200) < 60)


def test_mutation_gates_whole_rows_like_pymoos_pm():
    X = np.random.RandomState(1).rand(2000, 10)
    FieldDR = np.array([[0.0] * 10, [1.0] * 10])
    algo = NSGA2(FunctionProblem(lambda X: X, FieldDR), 10, 0.9, 15, None, 20, True)
    assert algo.Pm == 0.1 and algo.Pm_row == 0.9
    np.random.seed(4)
    Y = algo.mutate(X)
    np.random.seed(4)
    gate = np.random.rand(2000) < 0.9
    assert np.array_equal(Y, np.where(gate[:, None], polyjolt(X, FieldDR, 0.1, 20), X))
    # so a gene mutates with probability 0.9 / n_var
    assert abs((Y != X).mean() - 0.09) < 0.006
    algo.Pm_row = 0.0
    assert np.array_equal(algo.mutate(X), X)


def test_dominance_tournament_holds_each_row_twice_and_decides_as_pymoo():
    # row 0 dominates everything; rows 1-3 are mutually non-dominated with crowding 1 < 2 < 3;
    # row 4 is infeasible
    ObjV = np.array([[0.0, 0.0], [1.0, 3.0], [2.0, 2.0], [3.0, 1.0], [-1.0, -1.0]])
    CV = np.array([0.0, 0.0, 0.0, 0.0, 1.0])
    crowd = np.array([np.inf, 1.0, 2.0, 3.0, 0.0])
    np.random.seed(2)
    for _ in range(50):
        state = np.random.get_state()
        winners = dominance_tournament(ObjV, CV, crowd, 5)
        np.random.set_state(state)
        P = np.concatenate([np.random.permutation(5) for _ in range(2)]).reshape(5, 2)
        for (a, b), w in zip(P, winners):
            if a == b:
                assert w == a
            elif 0 in (a, b):
                assert w == 0
            elif 4 in (a, b):
                assert w == (b if a == 4 else a)
            else:
                assert w == (a if crowd[a] > crowd[b] else b)
        assert np.bincount(P.ravel(), minlength=5).tolist() == [2] * 5


@pytest.mark.parametrize(
    "n_obj, constrained, nan_rows",
    [(1, False, False), (2, False, False), (3, False, False), (2, True, False), (3, True, True), (0, False, False)],
)
def test_few_tournaments_in_python_pick_the_array_winners(n_obj, constrained, nan_rows):
    rng = np.random.RandomState(n_obj + 10 * constrained)
    N = 30
    ObjV = rng.randint(0, 3, (N, n_obj)).astype(float)  # many ties and mutual dominance
    crowd = rng.choice([0.0, 0.5, 1.0, np.inf], N)
    CV = rng.choice([0.0, 0.0, 1.0, 2.0], N) if constrained else np.zeros(N)
    if nan_rows:
        ObjV[:3] = np.nan
        CV[:3] = np.inf
    for _ in range(20):
        a, b = rng.randint(0, N, 8), rng.randint(0, N, 8)
        coin = rng.rand(8) < 0.5
        expected = tournament_winners(ObjV, CV, crowd, a, b, coin)
        assert np.array_equal(few_tournament_winners(ObjV, CV, crowd, a, b, coin), expected)
        if not constrained:  # told that no row is violated, both skip the violations alike
            assert np.array_equal(few_tournament_winners(ObjV, CV, crowd, a, b, coin, False), expected)
            assert np.array_equal(tournament_winners(ObjV, CV, crowd, a, b, coin, False), expected)


@pytest.mark.parametrize("N, k", [(100, 2), (5, 3), (7, 1), (1, 2), (0, 0)])
def test_permutations_are_those_of_np_random_permutation(N, k):
    np.random.seed(N + k)
    P = permutations(N, k)
    after = np.random.get_state()
    np.random.seed(N + k)
    expected = [np.random.permutation(N) for _ in range(k)]
    assert P.tolist() == (np.concatenate(expected).tolist() if k else [])
    state = np.random.get_state()
    assert np.array_equal(after[1], state[1]) and after[2:] == state[2:]


@pytest.mark.parametrize("M", range(10))
def test_any_per_row_is_numpys_any(M):
    B = np.random.RandomState(M).rand(50, M) < 0.3
    assert np.array_equal(any_per_row(B), B.any(axis=1))


@pytest.mark.parametrize(
    "varTypes, n_var, none",
    [
        (None, 3, True),
        (np.zeros((1, 3), dtype=np.int64), 3, True),
        ([0.0, 0.0], 2, True),
        (np.array([[0, 1, 0]]), 3, False),
        (np.zeros(2, dtype=np.int64), 3, False),  # the wrong length goes on to the operators' check
        (["0", "0"], 2, False),
    ],
)
def test_all_real_variables_reach_the_operators_as_none(varTypes, n_var, none):
    out = all_real_as_none(varTypes, n_var)
    assert (out is None) == none and (none or out is varTypes)


def new_rows_one_by_one(h, seen):
    keep = []
    for i, x in enumerate(h.tolist()):
        if x not in seen:
            seen.add(x)
            keep.append(i)
    return keep


@pytest.mark.parametrize(
    "h, seen",
    [([5, 6, 7], set()), ([5, 6, 7], {6, 9}), ([5, 6, 5, 7], {7}), ([1, 1, 1], {1}), ([], {3}), ([4, 8, 2], {2, 4, 8})],
)
def test_new_rows_keeps_first_unseen_hashes(h, seen):
    h = np.array(h, dtype=np.uint64)
    seen_ref = set(seen)
    keep = new_rows(h, seen)
    assert keep.tolist() == new_rows_one_by_one(h, seen_ref) and seen == seen_ref


def test_rank_tournament_still_runs():
    a, b = small(tournament="rank", seed=2), small(tournament="rank", seed=2)
    assert same_run(a, b) and not same_run(a, small(seed=2))
    with pytest.raises(ValueError):
        small(Pm_row=1.5)


def test_duplicate_rows_hash_equally():
    X = np.random.RandomState(0).rand(6, 4)
    Y = np.vstack([X, X[[2]], X[[5]] + 1e-16])
    h = row_hashes(Y)
    assert h[6] == h[2] and len(np.unique(h)) == 7


@pytest.mark.parametrize("n_var", [3, 30])  # copies frequent (integers: more rounds) or rare (the spares suffice)
def test_duplicates_eliminated_every_generation_with_pop_size_children(n_var):
    """Each generation evaluates pop_size children, none a copy of another nor of a row of the
    population that bred them (integer genes make many copies; on a grid too small for 100
    rounds to find new rows, places keep copies, as documented)."""
    evaluated = []

    def f(X):
        evaluated.append(X.copy())
        return sphere_pair(X)

    lb, ub = [-50] * n_var, [50] * n_var
    problem = FunctionProblem(f, [lb, ub], varTypes=[1] * n_var if n_var < 30 else None)
    populations = []
    small(problem, generations=12, callback=lambda state: populations.append(state["Chrom"].copy()))
    for X, parents in zip(evaluated[1:], populations):
        rows = {r.tobytes() for r in X}
        assert len(X) == 40 and len(rows) == 40
        assert not rows & {r.tobytes() for r in parents}


# ---- constraints ----


@pytest.mark.parametrize("problem", [BNH(), TNK()], ids=["BNH", "TNK"])
def test_constrained_problems_end_feasible(problem):
    r = small(problem, generations=40)
    ObjV, CV = problem.evaluate(r.Chrom)
    assert np.all(problem.feasible(CV) == 1) and np.all(r.LegV == 1)
    assert np.array_equal(r.ObjV, ObjV)


def test_infeasible_start_moves_toward_feasibility():
    # feasible only where x0 + x1 >= 1.9 in [0, 1]^2: a random start is mostly infeasible
    def f(X):
        return sphere_pair(X), (1.9 - X[:, 0] - X[:, 1]).reshape(-1, 1)

    problem = FunctionProblem(f, [[0, 0], [1, 1]])
    r = small(problem, generations=25)
    assert r.LegV.sum() == 40 and np.all(r.Chrom.sum(axis=1) >= 1.9 - 1e-12)


def test_rows_with_nan_objectives_count_as_infeasible():
    def f(X):
        F = sphere_pair(X)
        F[X[:, 0] > 0.5, 1] = np.nan
        return F

    r = small(FunctionProblem(f, [[0, 0, 0], [1, 1, 1]]), generations=20)
    assert np.all(np.isfinite(r.NDSetObjV)) and np.all(r.Chrom[r.LegV[:, 0] == 1, 0] <= 0.5)


def test_a_function_with_bounds_and_integer_variables():
    def f(X):
        return sphere_pair(X - 0.3)

    r = nsga2(f, bounds=[[-3, -3, -3], [3, 3, 3]], pop_size=20, generations=10, seed=1, progress=False)
    assert r.ObjV.shape == (20, 2) and r.hypervolume is None  # no true front, no reference point
    problem = FunctionProblem(f, [[-3, -3, -3], [3, 3, 3]], varTypes=[0, 1, 1])
    r = small(problem, generations=10)
    assert np.array_equal(r.Chrom[:, 1:], np.round(r.Chrom[:, 1:]))
    with pytest.raises(TypeError):
        nsga2(f)


# ---- evaluation through executors ----


def test_any_executor_gives_the_serial_run_bit_for_bit():
    problem = FunctionProblem(sphere_pair, [[-2] * 5, [2] * 5])
    serial = small(problem, generations=8)
    with ThreadPoolExecutor(4) as ex:
        assert same_run(small(problem, generations=8, executor=ex), serial)
        assert same_run(small(problem, generations=8, executor=ex, chunksize=7), serial)
    # Spawned workers: a forked child of a process with threads can deadlock (one hung the
    # sanitizer run, the child waiting on a lock held by a thread at the fork).
    import multiprocessing

    with ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as ex:
        assert same_run(small(problem, generations=8, executor=ex, chunksize=5), serial)


def test_executor_results_are_gathered_in_population_order():
    class Shuffled(ThreadPoolExecutor):
        """Finishes tasks in reverse order of submission."""

        def __init__(self):
            super().__init__(1)
            self.pending = []

        def submit(self, fn, *args):
            from concurrent.futures import Future

            f = Future()
            self.pending.append((f, fn, args))
            if len(self.pending) == 8:
                for g, fn2, a in reversed(self.pending):
                    g.set_result(fn2(*a))
                self.pending = []
            return f

    problem = FunctionProblem(sphere_pair, [[-2] * 3, [2] * 3])
    serial = small(problem, pop_size=16, generations=4)
    with Shuffled() as ex:
        assert same_run(small(problem, pop_size=16, generations=4, executor=ex), serial)


# ---- termination and callbacks ----


def test_termination_by_evaluations_time_stall_and_callback():
    r = small(generations=None, max_evaluations=200)
    assert r.evaluations == 200 and r.termination == "evaluations"
    r = small(generations=1000, max_time=0.0)
    assert r.generations == 1 and r.termination == "time"
    r = small(BNH(), pop_size=20, generations=5000, stall=5, stall_tol=1e-2)
    assert r.termination == "stalled hypervolume" and r.generations < 5000
    hv = r.series("hypervolume")
    assert hv[-1] - hv[-6] <= 1e-2 * hv[-6]
    seen = []
    r = small(generations=50, callback=[lambda s: seen.append(s["generation"]), lambda s: s["generation"] == 4])
    assert seen == [1, 2, 3, 4] and r.generations == 4 and r.termination == "callback"


def test_progress_bar_when_asked(capsys):
    pytest.importorskip("tqdm")
    small(generations=3, progress=True)
    assert "3/3" in capsys.readouterr().err
    small(generations=3)  # not a terminal: nothing
    assert capsys.readouterr().err == ""


# ---- checkpoints ----


def test_resume_from_a_checkpoint_equals_the_uninterrupted_run(tmp_path):
    path = tmp_path / "run.pkl"
    whole = small(BNH(), generations=20)
    after = np.random.get_state()

    class Crash(Exception):
        pass

    def crash(state):
        if state["generation"] == 13:
            raise Crash

    with pytest.raises(Crash):
        small(BNH(), generations=20, checkpoint=path, checkpoint_every=5, callback=crash)
    with open(path, "rb") as f:
        saved = pickle.load(f)
    assert saved["generation"] == 10 and saved["rng"][0] == "MT19937"
    np.random.seed(999)  # whatever the generator holds now, the checkpoint's state is restored
    resumed = small(BNH(), generations=20, seed=None, resume=path)
    assert same_run(resumed, whole) and resumed.termination == "generations"
    assert np.array_equal(np.random.get_state()[1], after[1])
    # the final checkpoint of a finished run: resuming with a larger budget goes on
    small(BNH(), generations=20, checkpoint=path, checkpoint_every=7)
    longer = small(BNH(), generations=26, resume=path)
    assert same_run(longer, small(BNH(), generations=26))


def test_population_hashes_carried_over_generations_are_its_rows_hashes():
    r = small(ZDT3(), pop_size=31)
    assert np.array_equal(r.state["row_hashes"], row_hashes(r.Chrom))
    # a state without them (an older checkpoint) continues as the uninterrupted run
    state = dict(small(ZDT3(), pop_size=31, generations=9).state)
    del state["row_hashes"], state["finished"]
    assert same_run(small(ZDT3(), pop_size=31, resume=state), r)


def test_resume_refuses_another_algorithms_state(tmp_path):
    state = dict(small(generations=2).state, algorithm="ga")
    with pytest.raises(ValueError):
        small(resume=state)


# ---- pictures (matplotlib, an optional extra) ----


def test_plots_render(tmp_path):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    for problem in (ZDT1(), DTLZ2()):
        r = small(problem, generations=10)
        fig = r.plot(filename=tmp_path / f"front-{problem.name}.png")
        assert len(fig.axes) == 1 and os.path.getsize(tmp_path / f"front-{problem.name}.png") > 1000
        fig2 = r.plot_history(filename=tmp_path / "history.png")
        assert os.path.getsize(tmp_path / "history.png") > 1000
        plt.close(fig)
        plt.close(fig2)
    r = small(FunctionProblem(sphere_pair, [[0, 0], [1, 1]]), generations=3)
    with pytest.raises(ValueError):
        r.plot_history()
    plt.close(r.plot())


# ---- ga ----


def shifted_sphere(X):
    return ((X - 0.5) ** 2).sum(axis=1, keepdims=True)


def test_ga_converges_elitist_and_repeatable():
    from evolab.algorithms import ga

    r = ga(shifted_sphere, bounds=[[-5] * 6, [5] * 6], pop_size=40, generations=80, seed=2, progress=False)
    best = r.series("best")
    assert np.all(np.diff(best) <= 0) and best[-1] < 1e-3  # the best row never gets lost
    assert r.NDSet.shape == (1, 6) and r.NDSetObjV[0, 0] == best[-1] == r.ObjV.min()
    again = ga(shifted_sphere, bounds=[[-5] * 6, [5] * 6], pop_size=40, generations=80, seed=2, progress=False)
    assert same_run(r, again)
    with pytest.raises(ValueError):
        ga(sphere_pair, bounds=[[0, 0], [1, 1]], generations=3, progress=False)


def test_ga_finds_an_active_constraints_boundary():
    from evolab.algorithms import ga

    def f(X):  # minimum of the sphere at 0.5 is cut off by x0 >= 1
        return shifted_sphere(X), (1.0 - X[:, 0]).reshape(-1, 1)

    r = ga(f, bounds=[[-5] * 4, [5] * 4], pop_size=40, generations=120, seed=1, progress=False)
    assert r.LegV.all() and r.NDSet[0, 0] >= 1.0 and abs(r.NDSet[0, 0] - 1.0) < 0.02


def test_ga_resume_equals_the_whole_run(tmp_path):
    from evolab.algorithms import ga

    kw = dict(bounds=[[-5] * 4, [5] * 4], pop_size=20, seed=4, progress=False)
    whole = ga(shifted_sphere, generations=12, **kw)
    ga(shifted_sphere, generations=7, checkpoint=tmp_path / "ga.pkl", **kw)
    assert same_run(ga(shifted_sphere, generations=12, resume=tmp_path / "ga.pkl", **kw), whole)


# ---- archivega ----


def test_archivega_keeps_a_bounded_non_dominated_archive():
    from evolab.algorithms import archivega

    r = archivega(ZDT1(), pop_size=40, generations=60, seed=3, archive_size=30, ref_point=(1, 1), progress=False)
    assert len(r.NDSet) <= 30 and len(r.NDSet) == len(r.NDSetObjV)
    assert len(paretosweep(r.NDSetObjV)[1]) == len(r.NDSetObjV)
    assert np.allclose(ZDT1().evaluate(r.NDSet), r.NDSetObjV)
    assert np.all(r.Chrom * 1000 == np.round(r.Chrom * 1000))  # on the grid
    assert r.history[-1]["hypervolume"] > r.history[0]["hypervolume"]
    again = archivega(ZDT1(), pop_size=40, generations=60, seed=3, archive_size=30, ref_point=(1, 1), progress=False)
    assert same_run(r, again)


def test_archivega_with_constraints_and_resume(tmp_path):
    from evolab.algorithms import archivega

    problem = BNH()
    r = archivega(problem, pop_size=30, generations=40, seed=1, progress=False)
    assert np.all(problem.feasible(problem.evaluate(r.NDSet)[1]) == 1)
    whole = archivega(problem, pop_size=30, generations=20, seed=1, progress=False)
    archivega(problem, pop_size=30, generations=11, seed=1, progress=False, checkpoint=tmp_path / "a.pkl")
    resumed = archivega(problem, pop_size=30, generations=20, progress=False, resume=tmp_path / "a.pkl")
    assert same_run(resumed, whole) and np.array_equal(resumed.NDSetObjV, whole.NDSetObjV)


# ---- the Dask example, small, on a LocalCluster ----


def test_distributed_example_on_a_local_cluster(capsys, monkeypatch):
    import importlib.util
    import sys

    # the example's file name is the package's: with examples/ on the path (test_examples puts
    # it there) `import distributed` would find the example
    examples = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "examples"))
    monkeypatch.setattr(sys, "path", [p for p in sys.path if os.path.abspath(p or os.curdir) != examples])
    if getattr(sys.modules.get("distributed"), "__file__", "").startswith(examples):
        monkeypatch.delitem(sys.modules, "distributed")
    pytest.importorskip("distributed")
    spec = importlib.util.spec_from_file_location("distributed_example", os.path.join(examples, "distributed.py"))
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    example.SECONDS_PER_ROW = 0.01
    speedup = example.main(["--workers", "2", "--generations", "3", "--pop", "8", "--check"])
    out = capsys.readouterr().out.strip().splitlines()
    assert "identical to the serial run" in out
    assert out[-1] == f"speed-up {speedup:.1f}x over serial evaluation" and speedup > 0
