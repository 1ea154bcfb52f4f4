"""WFG1..WFG9: objective values against pymoo's, parameter checks, and the true fronts."""

import math

import numpy as np
import pytest

from evolab.problems.wfg import WFG1, WFG2, WFG3, WFG4, WFG5, WFG6, WFG7, WFG8, WFG9

pymoo_wfg = pytest.importorskip("pymoo.problems.many.wfg")

ALL = [WFG1, WFG2, WFG3, WFG4, WFG5, WFG6, WFG7, WFG8, WFG9]
SPHERES = [WFG4, WFG5, WFG6, WFG7, WFG8, WFG9]
# (n_obj, k, l): pymoo needs k >= 4; WFG2 and WFG3 need an even l.
CONFIGS = [(2, 4, 6), (2, 4, 2), (3, 4, 6), (3, 6, 10), (4, 6, 2), (5, 8, 4), (5, 4, 10)]


def pymoo_twin(cls, n_obj, k, l):
    kw = {} if cls is WFG3 else {"l": l}  # pymoo's WFG3 takes no l
    return getattr(pymoo_wfg, cls.__name__)(k + l, n_obj, k=k, **kw)


def population(problem, rng, N=300):
    X = rng.random((N, problem.n_var)) * problem.FieldDR[1]
    X[0] = problem.FieldDR[0]
    X[1] = problem.FieldDR[1]
    X[2] = 0.35 * problem.FieldDR[1]  # distance parameters on their optimum for WFG1-7
    return X


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
@pytest.mark.parametrize("n_obj,k,l", CONFIGS)
def test_objectives_equal_pymoo(cls, n_obj, k, l):
    rng = np.random.default_rng(1000 * n_obj + 10 * k + l)
    ours = cls(k + l, n_obj, k=k, l=l)
    X = population(ours, rng)
    F = ours.evaluate(X)
    assert F.shape == (len(X), n_obj) and F.dtype == np.float64
    np.testing.assert_allclose(F, pymoo_twin(cls, n_obj, k, l).evaluate(X), rtol=0, atol=1e-12)


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
@pytest.mark.parametrize("n_obj", [2, 3])
def test_two_position_parameters_equal_pymoo_with_its_k_set_after_construction(cls, n_obj):
    # pymoo refuses k < 4 although the toolkit allows any multiple of n_obj - 1; its evaluation
    # reads self.k, so a twin built with k = 4 and then given k = 2 is still an oracle.
    rng = np.random.default_rng(7 + n_obj)
    ours = cls(8, n_obj, k=2)
    theirs = pymoo_twin(cls, n_obj, 4, 4)
    theirs.k, theirs.l = 2, 6
    X = population(ours, rng)
    np.testing.assert_allclose(ours.evaluate(X), theirs.evaluate(X), rtol=0, atol=1e-12)


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
@pytest.mark.parametrize("n_var,n_obj", [(24, 2), (24, 3), (30, 5), (8, 2)])
def test_defaults_bounds_and_kinds_follow_pymoo(cls, n_var, n_obj):
    ours = cls(n_var, n_obj)
    theirs = getattr(pymoo_wfg, cls.__name__)(n_var, n_obj)
    assert (ours.n_var, ours.n_obj, ours.k, ours.l) == (n_var, n_obj, theirs.k, n_var - theirs.k)
    assert ours.k == (4 if n_obj == 2 else 2 * (n_obj - 1))
    assert ours.FieldDR.shape == (2, n_var) and ours.FieldDR.dtype == np.float64
    np.testing.assert_array_equal(ours.FieldDR, np.vstack([theirs.xl, theirs.xu]))
    np.testing.assert_array_equal(ours.FieldDR[1], 2.0 * np.arange(1, n_var + 1))
    assert ours.varTypes.shape == (1, n_var) and ours.varTypes.dtype == np.int64 and not ours.varTypes.any()
    assert ours.n_constr == 0
    rng = np.random.default_rng(n_var)
    X = population(ours, rng, 50)
    np.testing.assert_allclose(ours.evaluate(X), theirs.evaluate(X), rtol=0, atol=1e-12)


def test_evaluate_takes_any_real_layout_and_leaves_chrom_alone():
    p = WFG9(12, 3)
    rng = np.random.default_rng(3)
    X = population(p, rng, 40)
    keep = X.copy()
    F = p.evaluate(X)
    np.testing.assert_array_equal(X, keep)
    np.testing.assert_array_equal(p.evaluate(np.asfortranarray(X)), F)
    np.testing.assert_array_equal(p.evaluate(X.tolist()), F)
    np.testing.assert_array_equal(p.evaluate(np.repeat(X, 2, axis=0)[::2]), F)
    Z = np.floor(X).astype(np.int32)
    np.testing.assert_array_equal(p.evaluate(Z), p.evaluate(Z.astype(np.float64)))
    for cls in ALL:
        assert cls(12, 3).evaluate(np.empty((0, 12))).shape == (0, 3)


BAD_PARAMETERS = [
    (WFG1, (10, 1), {}, ValueError, "n_obj must be at least 2"),
    (WFG1, (10, 3), {"k": 3}, ValueError, "multiple of n_obj - 1"),
    (WFG1, (10, 2), {"k": 0}, ValueError, "k must be at least 1"),
    (WFG1, (10, 3), {"k": 4, "l": 5}, ValueError, "n_var must equal k \\+ l"),
    (WFG1, (4, 2), {}, ValueError, "no distance parameter"),
    (WFG4, (6, 2), {"k": 4, "l": 0}, ValueError, "l must be at least 1"),
    (WFG2, (9, 2), {"k": 4}, ValueError, "WFG2 needs an even l"),
    (WFG3, (11, 3), {"k": 4, "l": 7}, ValueError, "WFG3 needs an even l"),
    (WFG5, (10.0, 2), {}, TypeError, "n_var must be an integer"),
    (WFG6, (10, 2), {"k": 4.0}, TypeError, "k must be an integer"),
    (WFG7, (10, 2), {"k": True}, TypeError, "k must be an integer"),
]


@pytest.mark.parametrize("cls,args,kwargs,error,message", BAD_PARAMETERS)
def test_bad_parameters_are_refused(cls, args, kwargs, error, message):
    with pytest.raises(error, match=message):
        cls(*args, **kwargs)


@pytest.mark.parametrize(
    "make",
    [
        lambda p: np.zeros((3, p.n_var + 1)),
        lambda p: np.zeros(p.n_var),
        lambda p: np.zeros((2, 3, p.n_var)),
    ],
    ids=["columns", "one-dimensional", "three-dimensional"],
)
def test_evaluate_refuses_a_wrong_shape(make):
    p = WFG1(10, 2)
    with pytest.raises(ValueError, match="Chrom must be N x 10"):
        p.evaluate(make(p))


@pytest.mark.parametrize("row,col,value", [(0, 0, -1e-9), (1, 9, 20.0 + 1e-9), (2, 3, np.nan), (0, 5, np.inf)])
def test_evaluate_refuses_values_outside_the_box(row, col, value):
    p = WFG2(10, 2)
    X = 0.5 * np.tile(p.FieldDR[1], (3, 1))
    X[row, col] = value
    with pytest.raises(ValueError, match=r"z_i must lie in \[0, 2i\]"):
        p.evaluate(X)


# ---- the fronts --------------------------------------------------------------------------------


def optimal_solutions(p, N, rng):
    """N Pareto-optimal decision vectors: the toolkit's optimal distance parameters, random positions.

    Each group of position parameters shares one value, so the positions cover [0, 1]^(M-1)
    evenly. k = 6, l = 4 keeps every distance parameter i where 0.35 * 2i / 2i rounds back to
    0.35 (not i = 3, 6, 12, ...): elsewhere WFG1's b_poly(0.02) lifts the 1e-16 left over to 0.47.
    """
    k, n, ub = p.k, p.n_var, p.FieldDR[1]
    y = np.empty((N, n))
    y[:, :k] = np.repeat(rng.random((N, p.n_obj - 1)), k // (p.n_obj - 1), axis=1)
    if isinstance(p, WFG1):
        y[:, :k] **= 50.0  # undone by b_poly(0.02)
    if isinstance(p, WFG8):
        for i in range(k, n):  # b_param must give 0.35
            u, A = y[:, :i].mean(axis=1), 0.98 / 49.98
            y[:, i] = 0.35 ** (1.0 / (0.02 + 49.98 * (A - (1.0 - 2.0 * u) * np.abs(np.floor(0.5 - u) + A))))
    elif isinstance(p, WFG9):
        y[:, n - 1] = 0.35
        for i in range(n - 2, k - 1, -1):
            y[:, i] = 0.35 ** (1.0 / (0.02 + 1.96 * y[:, i + 1 :].mean(axis=1)))
    else:
        y[:, k:] = 0.35
        assert not isinstance(p, WFG1) or (y[:, k:] * ub[k:] / ub[k:] == 0.35).all()
    return p.evaluate(y * ub)


def dominated(P, S, tol=1e-9):
    """For each row of P: does some row of S dominate it by more than tol in some objective?"""
    return np.array([((S <= f + 1e-12).all(axis=1) & (S < f - tol).any(axis=1)).any() for f in P])


def nondominated_2d(S):
    S = S[np.lexsort((S[:, 1], S[:, 0]))]
    best = np.minimum.accumulate(S[:, 1])
    return S[np.r_[True, S[1:, 1] < best[:-1]]]


def nearest(P, Q):
    """For each row of P the distance to the nearest row of Q."""
    return np.array([np.sqrt(((Q - f) ** 2).sum(axis=1)).min() for f in P])


def lattice_size(M, n):
    H = max(h for h in range(1, n + 1) if math.comb(h + M - 1, M - 1) <= n)
    return H, math.comb(H + M - 1, M - 1)


@pytest.mark.parametrize("cls", SPHERES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("n_obj,n", [(2, 50), (3, 100), (5, 200)])
def test_sphere_fronts_lie_on_the_scaled_sphere_as_the_optima_do(cls, n_obj, n):
    p = cls(6 + 4, n_obj, k=2 * (n_obj - 1) if n_obj > 2 else 6)
    F = p.pareto_front(n)
    assert len(F) == (n if n_obj == 2 else lattice_size(n_obj, n)[1])
    assert (F >= 0).all()
    np.testing.assert_allclose(((F / p.S) ** 2).sum(axis=1), 1.0, rtol=0, atol=1e-12)
    np.testing.assert_allclose(F.min(axis=0), p.ideal_point(), atol=1e-12)
    np.testing.assert_allclose(F.max(axis=0), p.nadir_point(), atol=1e-12)
    np.testing.assert_array_equal(p.nadir_point(), 2.0 * np.arange(1, n_obj + 1))
    opt = optimal_solutions(p, 500, np.random.default_rng(5))
    np.testing.assert_allclose(((opt / p.S) ** 2).sum(axis=1), 1.0, rtol=0, atol=1e-9)
    assert not dominated(F, opt).any()


@pytest.mark.parametrize("n_obj,n", [(3, 91), (3, 100), (4, 120)])
def test_sphere_front_of_many_objectives_is_pymoos_lattice_front(n_obj, n):
    from pymoo.util.ref_dirs import get_reference_directions

    H, size = lattice_size(n_obj, n)
    ours = WFG9(12, n_obj).pareto_front(n)
    theirs = pymoo_wfg.WFG9(12, n_obj).pareto_front(
        ref_dirs=get_reference_directions("das-dennis", n_obj, n_partitions=H)
    )
    assert len(ours) == len(theirs) == size
    ours, theirs = (F[np.lexsort(np.round(F, 9).T[::-1])] for F in (ours, theirs))
    np.testing.assert_allclose(ours, theirs, rtol=0, atol=1e-12)


@pytest.mark.parametrize("cls,rtol", [(WFG3, 1e-12), (WFG4, 1e-3), (WFG1, 0.1)])
def test_two_objective_fronts_are_spread_evenly_along_the_curve(cls, rtol):
    # Even in arc length: the chords between neighbours match where the curve is smooth, and
    # stay within 10% across the bends of WFG1's mixed shape.
    p = cls(10, 2)
    F = p.pareto_front(101)
    gaps = np.hypot(*np.diff(F, axis=0).T)
    np.testing.assert_allclose(gaps, np.median(gaps), rtol=rtol)
    assert (np.diff(F[:, 0]) > 0).all() and (np.diff(F[:, 1]) < 0).all()


@pytest.mark.parametrize("cls", [WFG1, WFG2], ids=lambda c: c.__name__)
def test_two_objective_front_is_the_nondominated_set_of_the_optima(cls):
    p = cls(10, 2, k=6)
    F = p.pareto_front(200)
    assert F.shape == (200, 2)
    opt = nondominated_2d(optimal_solutions(p, 40000, np.random.default_rng(11)))
    assert not dominated(F, opt).any()
    assert not dominated(F, F).any()
    assert nearest(F, opt).max() < 5e-3  # every point is on the front ...
    assert nearest(opt, F).max() < 0.05  # ... and no part of the front is missing
    np.testing.assert_allclose(F[[0, -1]], [[0.0, 4.0], [2.0, 0.0]], atol=1e-12)


@pytest.mark.parametrize("cls", [WFG1, WFG2], ids=lambda c: c.__name__)
@pytest.mark.parametrize("n_obj", [3, 4])
def test_many_objective_fronts_are_nondominated_and_reach_the_corners(cls, n_obj):
    p = cls(2 * (n_obj - 1) * 3 + 4, n_obj, k=2 * (n_obj - 1) * 3)
    F = p.pareto_front(150)
    assert len(F) == lattice_size(n_obj, 150)[1]
    assert len(np.unique(F, axis=0)) == len(F)
    assert not dominated(F, F).any()
    assert not dominated(F, optimal_solutions(p, 20000, np.random.default_rng(2))).any()
    np.testing.assert_allclose(F.min(axis=0), p.ideal_point(), atol=1e-12)
    np.testing.assert_allclose(F.max(axis=0), p.nadir_point(), atol=1e-12)


def test_wfg2_pieces_are_where_the_disc_shape_reaches_a_new_minimum():
    from evolab.problems.wfg import _wfg2_pieces

    x = np.linspace(0.0, 1.0, 2_000_001)
    disc = 1.0 - x * np.cos(5.0 * np.pi * x) ** 2
    record = np.r_[True, disc[1:] < np.minimum.accumulate(disc)[:-1]]
    inside = np.zeros_like(record)
    for lo, hi in _wfg2_pieces():
        inside |= (x >= lo) & (x <= hi)
    assert len(_wfg2_pieces()) == 6
    assert (record != inside).sum() <= 12  # the grid points straddling the 12 ends


@pytest.mark.parametrize("n_obj", [2, 3, 5])
def test_wfg3_front_is_the_degenerate_segment(n_obj):
    p = WFG3(2 * (n_obj - 1) * 2 + 4, n_obj)
    F = p.pareto_front(64)
    assert F.shape == (64, n_obj)
    x1 = 1.0 - F[:, -1] / p.S[-1]
    np.testing.assert_allclose(x1, np.linspace(0, 1, 64), atol=1e-12)
    # f_m / 2m = x1 * 0.5^(M-m) for 1 < m < M, and x1 * 0.5^(M-2) for m = 1
    halves = np.r_[n_obj - 2, n_obj - np.arange(2, n_obj)] if n_obj > 2 else np.array([0])
    np.testing.assert_allclose(F[:, :-1] / p.S[:-1], x1[:, None] * 0.5**halves, atol=1e-12)
    np.testing.assert_array_equal(p.ideal_point(), np.zeros(n_obj))
    np.testing.assert_allclose(p.nadir_point(), F.max(axis=0), atol=1e-12)
    opt = optimal_solutions(p, 5000, np.random.default_rng(4))
    assert not dominated(F, opt).any()


def test_wfg3_segment_leaves_solutions_undominated_for_three_objectives():
    # With x_2 = 0.5 + t_3 / 2 (its second position group at the top) and x_1 > 2/3, a point of
    # small distance t_3 > 0 is dominated by no point of the segment: with three or more
    # objectives WFG3's true front is more than its segment.
    p = WFG3(12, 3, k=8)
    y = np.array([[0.9] * 4 + [1.0] * 4 + [0.45] * 4])
    f1, f2, f3 = p.evaluate(y * p.FieldDR[1])[0]
    # the segment is (x, 2x, 6 - 6x): it dominates f iff 1 - f3 / 6 <= min(f1, f2 / 2)
    assert min(f1, f2 / 2) < (1.0 - f3 / 6.0) - 1e-3
    assert not dominated(p.pareto_front(2001), np.array([[f1, f2, f3]])).any()


@pytest.mark.parametrize("cls", ALL, ids=lambda c: c.__name__)
@pytest.mark.parametrize(
    "n_obj,n,error", [(2, 1, "n must be at least 2"), (4, 3, "n >= n_obj = 4"), (2, 2.5, "n must be an integer")]
)
def test_pareto_front_refuses_too_few_points(cls, n_obj, n, error):
    p = cls(2 * (n_obj - 1) + 4, n_obj, k=2 * (n_obj - 1) if n_obj > 2 else 4)
    if cls is WFG3 and n_obj == 4 and n == 3:
        assert len(p.pareto_front(3)) == 3  # a segment needs no lattice
        return
    with pytest.raises((ValueError, TypeError), match=error):
        p.pareto_front(n)
