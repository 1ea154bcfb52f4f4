"""evolab.problems: objective and constraint values against pymoo's implementations on random
populations, bounds and defaults, input checks, the fronts (on the front, mutually non-dominated,
not dominated by anything the problem can reach, pymoo's sets where both have a closed form),
ideal and nadir points, and feasible()."""

import numpy as np
import pytest
from conftest import layouts

import evolab.problems as ep

try:
    from pymoo.problems.many import cdtlz as _cdtlz
    from pymoo.problems.many import dtlz as _dtlz
    from pymoo.problems.multi import bnh as _bnh
    from pymoo.problems.multi import osy as _osy
    from pymoo.problems.multi import tnk as _tnk
    from pymoo.problems.multi import zdt as _zdt

    PYMOO = {m.__name__.rsplit(".", 1)[1]: m for m in (_cdtlz, _dtlz, _bnh, _osy, _tnk, _zdt)}
except ImportError:  # pymoo needs Python >= 3.10
    PYMOO = None

needs_pymoo = pytest.mark.skipif(PYMOO is None, reason="pymoo is not installed (the [test] extra, Python >= 3.10)")

TOL = dict(rtol=1e-12, atol=1e-12)


def pymoo_problem(name, **kw):
    module = {"ZDT": "zdt", "DTL": "dtlz", "C2D": "cdtlz"}.get(name[:3], name.lower())
    return getattr(PYMOO[module], name)(**kw)


def _shapes(name):
    if name.startswith("ZDT"):
        return [{}, {"n_var": 2}, {"n_var": 7}]
    if name.startswith("DTLZ"):
        return [{"n_var": v, "n_obj": m} for v, m in [(6, 2), (7, 3), (12, 3), (3, 3), (8, 4), (14, 5), (10, 8)]]
    if name == "C2DTLZ2":
        return [
            {"n_var": 12, "n_obj": 3, "r": None},
            {"n_var": 11, "n_obj": 2, "r": None},
            {"n_var": 14, "n_obj": 5, "r": None},
            {"n_var": 6, "n_obj": 3, "r": 0.3},
            {"n_var": 12, "n_obj": 3, "r": 0.9},
        ]
    return [{}]


CASES = [
    pytest.param(name, kw, id=f"{name}-" + "-".join(f"{v}" for v in kw.values()))
    for name in (
        "ZDT1",
        "ZDT2",
        "ZDT3",
        "ZDT4",
        "ZDT6",
        *[f"DTLZ{i}" for i in range(1, 8)],
        "C2DTLZ2",
        "BNH",
        "TNK",
        "OSY",
    )
    for kw in _shapes(name)
]
CASES += [pytest.param("DTLZ4", {"n_var": 9, "n_obj": 4, "alpha": a}, id=f"DTLZ4-alpha{a}") for a in (1, 2.5)]


def population(problem, rng, n=300):
    """Uniform rows within the bounds, then the bounds' corners and the bounds themselves."""
    lo, hi = problem.FieldDR
    X = rng.uniform(lo, hi, (n, problem.n_var))
    corners = np.where(rng.rand(16, problem.n_var) < 0.5, lo, hi)
    return np.vstack([X, corners, lo, hi])


@needs_pymoo
@pytest.mark.parametrize("name, kw", CASES)
def test_values_bounds_and_sizes_equal_pymoo(name, kw, rng):
    p, q = getattr(ep, name)(**kw), pymoo_problem(name, **kw)
    assert (p.n_var, p.n_obj, p.n_constr) == (q.n_var, q.n_obj, q.n_ieq_constr)
    assert p.FieldDR.dtype == np.float64 and p.FieldDR.shape == (2, p.n_var)
    np.testing.assert_array_equal(
        p.FieldDR, np.vstack([np.broadcast_to(q.xl, p.n_var), np.broadcast_to(q.xu, p.n_var)])
    )
    np.testing.assert_array_equal(p.xl, p.FieldDR[0])
    assert p.varTypes.dtype == np.int64 and p.varTypes.shape == (1, p.n_var) and not p.varTypes.any()
    X = population(p, rng)
    F_ref, G_ref = q.evaluate(X, return_values_of=["F", "G"])
    out = p.evaluate(X)
    if p.n_constr:
        F, G = out
        assert G.dtype == np.float64 and G.shape == (len(X), p.n_constr)
        np.testing.assert_allclose(G, G_ref, **TOL)
        np.testing.assert_array_equal(p.feasible(G)[:, 0], (np.maximum(G_ref, 0).sum(axis=1) <= 0))
    else:
        F = out
    assert F.dtype == np.float64 and F.shape == (len(X), p.n_obj) and F.flags.c_contiguous
    np.testing.assert_allclose(F, F_ref, **TOL)


DEFAULTS = [
    # class, (n_var, n_obj, n_constr), pymoo's default n_var where it differs
    (ep.ZDT1, (30, 2, 0), None),
    (ep.ZDT2, (30, 2, 0), None),
    (ep.ZDT3, (30, 2, 0), None),
    (ep.ZDT4, (10, 2, 0), None),
    (ep.ZDT6, (10, 2, 0), None),
    (ep.DTLZ1, (7, 3, 0), None),
    (ep.DTLZ2, (10, 3, 0), None),
    (ep.DTLZ3, (10, 3, 0), None),
    (ep.DTLZ4, (10, 3, 0), None),
    (ep.DTLZ5, (10, 3, 0), None),
    (ep.DTLZ6, (10, 3, 0), None),
    (ep.DTLZ7, (10, 3, 0), None),
    (ep.C2DTLZ2, (12, 3, 1), None),
    (ep.BNH, (2, 2, 2), None),
    (ep.TNK, (2, 2, 2), None),
    (ep.OSY, (6, 2, 6), None),
]


@pytest.mark.parametrize("cls, sizes, pymoo_n_var", DEFAULTS, ids=lambda v: getattr(v, "__name__", ""))
def test_defaults(cls, sizes, pymoo_n_var):
    """pymoo's defaults, which its users know."""
    p = cls()
    assert (p.n_var, p.n_obj, p.n_constr) == sizes
    if PYMOO is not None:
        assert pymoo_problem(p.name).n_var == (pymoo_n_var or p.n_var)


def test_dtlz_k_and_parameters():
    assert ep.DTLZ2(k=5, n_obj=4).n_var == 8 and ep.DTLZ2(k=5, n_obj=4).k == 5
    assert ep.DTLZ7(n_var=10, n_obj=3).k == 8 and ep.DTLZ4().alpha == 100
    assert [ep.C2DTLZ2(n_obj=m).r for m in (2, 3, 4, 10)] == [0.2, 0.4, 0.5, 0.5]
    assert ep.C2DTLZ2(r=0.25).r == 0.25
    with pytest.raises(ValueError, match="n_obj must be at least 2"):
        ep.DTLZ2(n_var=5, n_obj=1)
    with pytest.raises(ValueError, match=r"n_var must be at least n_obj = 4"):
        ep.DTLZ1(n_var=3, n_obj=4)
    with pytest.raises(ValueError, match="n_var must be at least 2"):
        ep.ZDT1(n_var=1)


ALL = (
    [c for c, _, _ in DEFAULTS]
    + [lambda: ep.DTLZ3(n_var=9, n_obj=6)]
    + [pytest.param(lambda i=i: getattr(ep, f"WFG{i}")(n_var=10, n_obj=3, k=4), id=f"WFG{i}") for i in range(1, 10)]
)


@pytest.mark.parametrize("make", ALL, ids=lambda c: getattr(c, "__name__", "DTLZ3-6"))  # evolab's own checks
def test_input_checks_and_fresh_results(make, rng):
    p = make()
    for bad in (np.zeros(p.n_var), np.zeros((3, p.n_var + 1)), np.zeros((2, 3, p.n_var))):
        with pytest.raises(ValueError, match=rf"{p.name}\.evaluate: Chrom must be N x {p.n_var}"):
            p.evaluate(bad)
    for bad in (np.zeros((2, p.n_var), complex), np.full((2, p.n_var), "a")):
        with pytest.raises(ValueError, match=rf"{p.name}\.evaluate: Chrom must hold real numbers"):
            p.evaluate(bad)
    X = population(p, rng, 20)
    X.setflags(write=False)
    keep = X.copy()
    out = p.evaluate(X)
    outs = out if isinstance(out, tuple) else (out,)
    np.testing.assert_array_equal(X, keep)
    assert not any(np.shares_memory(o, X) for o in outs)
    again = p.evaluate(X.tolist())
    for a, b in zip(outs, again if isinstance(again, tuple) else (again,)):
        np.testing.assert_array_equal(a, b)
    empty = p.evaluate(np.zeros((0, p.n_var)))
    shapes = [e.shape for e in (empty if isinstance(empty, tuple) else (empty,))]
    assert shapes == [(0, p.n_obj)] + ([(0, p.n_constr)] if p.n_constr else [])


@pytest.mark.parametrize("dtype", ["float32", "int64", "bool", "longdouble"])
def test_dtypes_and_layouts(dtype, rng):
    p = ep.DTLZ2(n_var=6, n_obj=3)
    X = (rng.rand(9, 6) * (2 if dtype == "int64" else 1)).astype(dtype)
    expected = p.evaluate(X.astype(np.float64))
    for name, Y in layouts(X):
        np.testing.assert_array_equal(p.evaluate(Y), expected, err_msg=name)


# ---------------------------------------------------------------- fronts


def non_dominated(F, tol=0.0):
    """True where no other row dominates the row by more than tol (O(n^2), small n only)."""
    le = (F[:, None, :] <= F[None, :, :] + tol).all(axis=2)
    lt = (F[:, None, :] < F[None, :, :] - tol).any(axis=2)
    return ~(le & lt).any(axis=0)


def dominated_by_any(front, F, tol):
    """Per front row: whether some row of F is at least as good everywhere and better by more
    than tol somewhere (two objectives, by a sort: O((n + m) log m))."""
    order = np.argsort(F[:, 0])
    f1, best = F[order, 0], np.minimum.accumulate(F[order, 1])
    out = np.zeros(len(front), dtype=bool)
    for gap_1, gap_2 in ((0.0, tol), (tol, 0.0)):
        at = np.searchsorted(f1, front[:, 0] - gap_1, side="right") - 1
        ok = at >= 0
        out[ok] |= best[at[ok]] < front[ok, 1] - gap_2
    return out


def sorted_rows(A):
    return A[np.lexsort(A.T[::-1])]


FRONT_PROBLEMS = [
    ep.ZDT1(),
    ep.ZDT2(),
    ep.ZDT3(),
    ep.ZDT4(),
    ep.ZDT6(),
    *[getattr(ep, f"DTLZ{i}")(n_obj=m) for i in range(1, 8) for m in (2, 3, 5)],
    ep.C2DTLZ2(),
    ep.C2DTLZ2(n_obj=2),
    ep.C2DTLZ2(n_obj=5),
    ep.BNH(),
    ep.TNK(),
    ep.OSY(),
]


@pytest.mark.parametrize("p", FRONT_PROBLEMS, ids=repr)
@pytest.mark.parametrize("n", [1, 7, 100])
def test_front_size_mutual_non_dominance_ideal_and_nadir(p, n):
    F = p.pareto_front(n)
    assert F.dtype == np.float64 and F.ndim == 2 and F.shape[1] == p.n_obj
    if p.name in ("DTLZ1", "DTLZ2", "DTLZ3", "DTLZ4", "C2DTLZ2"):  # at least the M corners
        assert len(F) <= max(n, p.n_obj) and (len(F) == max(n, 2) or p.n_obj > 2 or p.name == "C2DTLZ2")
    elif p.name == "DTLZ7":
        assert len(F) <= n and (len(F) == n or p.n_obj > 2)
    else:
        assert len(F) == n
    assert non_dominated(F).all()
    assert len(np.unique(F, axis=0)) == len(F)
    dense = p.pareto_front(2000)
    ideal, nadir = p.ideal_point(), p.nadir_point()
    assert ideal.shape == nadir.shape == (p.n_obj,)
    assert (ideal <= dense.min(axis=0) + 1e-15).all() and (nadir >= dense.max(axis=0) - 1e-15).all()
    gap = 2e-3 * (nadir - ideal)  # sampled fronts reach their ends within the sampling step
    if p.name not in ("C2DTLZ2", "DTLZ7") or p.n_obj == 2:
        np.testing.assert_allclose(dense.min(axis=0), ideal, atol=gap.max(), rtol=0)
        np.testing.assert_allclose(dense.max(axis=0), nadir, atol=gap.max(), rtol=0)


def test_lattice_sizes():
    """The largest Das-Dennis lattice not above n: C(H + M - 1, M - 1) <= n < C(H + M, M - 1)."""
    assert len(ep.DTLZ2(n_obj=3).pareto_front(136)) == 136
    assert len(ep.DTLZ2(n_obj=3).pareto_front(135)) == 120
    assert len(ep.DTLZ1(n_obj=5).pareto_front(210)) == 210 and len(ep.DTLZ1(n_obj=5).pareto_front(209)) == 126
    assert len(ep.DTLZ2(n_obj=2).pareto_front(37)) == 37
    assert len(ep.DTLZ7(n_obj=3).pareto_front(99)) == 81 and len(ep.DTLZ7(n_obj=4).pareto_front(27)) == 27
    with pytest.raises(ValueError, match="n must be a positive integer"):
        ep.DTLZ2().pareto_front(0)
    for bad in (-3, 2.5, True):
        with pytest.raises(ValueError):
            ep.ZDT1().pareto_front(bad)


@needs_pymoo
@pytest.mark.parametrize(
    "name, kw, n, atol",
    [
        ("ZDT1", {}, 100, 0),
        ("ZDT2", {}, 33, 0),
        ("ZDT4", {}, 100, 0),
        ("BNH", {}, 100, 0),
        # pymoo's ZDT3 regions and ZDT6's least f1 carry ten digits
        ("ZDT3", {}, 100, 1e-6),
        ("ZDT3", {}, 35, 1e-6),
        ("ZDT6", {}, 100, 1e-9),
        *[(f"DTLZ{i}", {"n_var": 12, "n_obj": m}, n, 1e-15) for i in (1, 2, 3, 4) for m, n in ((2, 100), (3, 136))],
        *[(f"DTLZ{i}", {"n_obj": m}, 500, 1e-15) for i in (5, 6) for m in (2, 4, 6)],
        ("C2DTLZ2", {}, None, 1e-15),
        ("C2DTLZ2", {"n_obj": 2}, None, 1e-15),
    ],
)
def test_fronts_equal_pymoo_where_both_are_closed_form(name, kw, n, atol):
    ours, theirs = getattr(ep, name)(**kw), pymoo_problem(name, **kw)
    ref = theirs.pareto_front() if n in (None, 100, 136, 500) else theirs._calc_pareto_front(n)
    F = ours.pareto_front(len(ref) if n is None else n)
    assert F.shape == ref.shape
    np.testing.assert_allclose(sorted_rows(F), sorted_rows(ref), rtol=0, atol=max(atol, 1e-15))


@pytest.mark.parametrize("p", [ep.ZDT1(5), ep.ZDT2(5), ep.ZDT3(5), ep.ZDT4(5)], ids=repr)
def test_zdt_fronts_are_images_of_g_equal_one(p):
    F = p.pareto_front(64)
    X = np.zeros((len(F), p.n_var))
    X[:, 0] = F[:, 0]
    np.testing.assert_allclose(p.evaluate(X), F, rtol=0, atol=1e-15)


def test_zdt6_front_and_its_least_f1():
    p = ep.ZDT6()
    x1 = np.linspace(0, 1, 400001)
    X = np.zeros((len(x1), p.n_var))
    X[:, 0] = x1
    f1 = p.evaluate(X)[:, 0]
    assert f1.min() >= ep.zdt.ZDT6_F1_MIN - 1e-15 and f1.min() < ep.zdt.ZDT6_F1_MIN + 1e-9
    F = p.pareto_front(50)
    np.testing.assert_allclose(F[:, 1], 1 - F[:, 0] ** 2, rtol=0, atol=1e-15)


@pytest.mark.parametrize(
    "p, lift",
    [
        (ep.ZDT3(), lambda p, t: np.column_stack([t, np.zeros((len(t), p.n_var - 1))])),
        (ep.DTLZ7(n_obj=2), lambda p, t: np.column_stack([t, np.zeros((len(t), p.n_var - 1))])),
    ],
    ids=["ZDT3", "DTLZ7"],
)
def test_disconnected_fronts_match_the_dense_g_surface(p, lift):
    """On the surface g = 1 (g = 1 is ZDT3's least, x_(M..n) = 0 DTLZ7's), the non-dominated
    points of a dense sample are the front's regions, and nothing there dominates the front."""
    t = np.linspace(0, 1, 200001)
    S = p.evaluate(lift(p, t))
    front = p.pareto_front(500)
    assert not dominated_by_any(front, S, 1e-12).any()
    regions = ep.zdt.ZDT3_REGIONS if p.name == "ZDT3" else ep.dtlz.DTLZ7_REGIONS
    best = S[np.argsort(S[:, 0])]
    keep = best[:, 1] < np.concatenate([[np.inf], np.minimum.accumulate(best[:, 1])[:-1]])
    inside = np.zeros(keep.sum(), dtype=bool)
    for a, b in regions:
        inside |= (best[keep, 0] >= a - 1e-5) & (best[keep, 0] <= b + 1e-5)
    assert inside.all()
    np.testing.assert_allclose(p.evaluate(lift(p, front[:, 0])), front, rtol=0, atol=1e-14)


@pytest.mark.parametrize("m", [2, 3, 4, 6])
def test_dtlz_fronts_satisfy_their_identities(m):
    for i in (1, 2, 3, 4):
        F = getattr(ep, f"DTLZ{i}")(n_obj=m).pareto_front(200)
        assert (F >= 0).all()
        if i == 1:
            np.testing.assert_allclose(F.sum(axis=1), 0.5, rtol=0, atol=1e-15)
        else:
            np.testing.assert_allclose(np.linalg.norm(F, axis=1), 1.0, rtol=0, atol=1e-15)
    for cls, at_g0 in ((ep.DTLZ5, 0.5), (ep.DTLZ6, 0.0)):
        p = cls(n_var=m + 3, n_obj=m)
        F = p.pareto_front(50)
        X = np.full((50, p.n_var), at_g0)
        X[:, : m - 1] = np.random.RandomState(m).rand(50, m - 1)  # theta_2.. = pi/4 for any x when g = 0
        X[:, 0] = np.linspace(0, 1, 50)
        np.testing.assert_allclose(p.evaluate(X), F, rtol=0, atol=1e-15)
    p = ep.DTLZ7(n_obj=m)
    F = p.pareto_front(300)
    X = np.column_stack([F[:, : m - 1], np.zeros((len(F), p.k))])
    np.testing.assert_allclose(p.evaluate(X), F, rtol=0, atol=1e-13)
    p = ep.C2DTLZ2(n_obj=m)
    F = p.pareto_front(300)
    np.testing.assert_allclose(np.linalg.norm(F, axis=1), 1.0, rtol=0, atol=1e-15)
    assert (ep.dtlz.c2dtlz2_constraint(F, p.r) <= 0).all()


def test_dtlz5_curve_is_the_whole_front_only_up_to_three_objectives(rng):
    """Every point is dominated by the curve g = 0 for M = 3; for M = 4 some with g > 0.1 are not."""
    for m, expect_all in ((3, True), (4, False)):
        p = ep.DTLZ5(n_var=m + 4, n_obj=m)
        curve = p.pareto_front(5000)
        X = rng.rand(2000, p.n_var)
        X[:, m - 1 :] = np.clip(0.5 + rng.normal(0, 0.1, (2000, p.k)), 0, 1)
        F = p.evaluate(X)
        g = np.sum((X[:, m - 1 :] - 0.5) ** 2, axis=1)
        covered = np.array([(curve <= f + 1e-3).all(axis=1).any() for f in F])
        assert covered.all() if expect_all else (~covered & (g > 0.1)).any()


def test_tnk_front_on_the_boundary_and_locally_optimal(rng):
    p = ep.TNK()
    front = p.pareto_front(300)
    F, G = p.evaluate(front)
    np.testing.assert_array_equal(F, front)
    assert np.abs(G[:, 0]).max() < 1e-12 and (G[:, 1] <= 0).all()
    near = np.repeat(front, 200, axis=0) + rng.normal(0, 0.02, (len(front) * 200, 2))
    X = np.vstack([near, rng.uniform(p.xl, p.xu, (200000, 2))])
    X = np.clip(X, p.xl, p.xu)
    FX, GX = p.evaluate(X)
    ok = p.feasible(GX)[:, 0] == 1
    assert ok.sum() > 10000
    assert not dominated_by_any(front, FX[ok], 2e-4).any()
    np.testing.assert_allclose(p.ideal_point(), front.min(axis=0), atol=1e-4)
    np.testing.assert_allclose(p.ideal_point()[::-1], p.ideal_point())


def test_osy_front_from_feasible_pieces_and_locally_optimal(rng):
    p = ep.OSY()
    X, _ = p._pareto_set_pieces(400)
    F, G = p.evaluate(X)
    assert G.max() <= 1e-15
    front = p.pareto_front(300)
    np.testing.assert_allclose(front[[0, -1]], [[-274, 76], [-42, 4]], atol=1e-12)
    near = np.clip(np.repeat(X, 100, axis=0) + rng.normal(0, 0.05, (len(X) * 100, 6)), p.xl, p.xu)
    Y = np.vstack([near, rng.uniform(p.xl, p.xu, (300000, 6))])
    FY, GY = p.evaluate(Y)
    ok = p.feasible(GY)[:, 0] == 1
    assert ok.sum() > 10000
    assert not dominated_by_any(front, FY[ok], 0.05).any()


def test_bnh_front_is_feasible_and_not_dominated(rng):
    p = ep.BNH()
    front = p.pareto_front(200)
    x1 = np.linspace(0, 5, 200)
    F, G = p.evaluate(np.column_stack([x1, np.minimum(x1, 3)]))
    np.testing.assert_array_equal(F, front)
    assert (G <= 1e-15).all()
    FX, GX = p.evaluate(rng.uniform(p.xl, p.xu, (200000, 2)))
    assert not dominated_by_any(front, FX[p.feasible(GX)[:, 0] == 1], 1e-9).any()


# ---------------------------------------------------------------- feasible


def test_feasible():
    CV = np.array([[-1.0, 0.0], [0.0, 1e-300], [np.nan, -1.0], [-np.inf, -0.0]])
    L = ep.Problem.feasible(CV)
    assert L.dtype == np.int64 and L.shape == (4, 1)
    np.testing.assert_array_equal(L[:, 0], [1, 0, 0, 1])
    np.testing.assert_array_equal(ep.OSY().feasible([-1, 2, 0]), [[1], [0], [1]])
    assert ep.BNH.feasible(np.zeros((0, 2))).shape == (0, 1)
    with pytest.raises(ValueError, match="CV must be N x C"):
        ep.Problem.feasible(np.zeros((2, 2, 2)))


def test_exports():
    names = {
        "ZDT1",
        "ZDT2",
        "ZDT3",
        "ZDT4",
        "ZDT6",
        "BNH",
        "TNK",
        "OSY",
        "C2DTLZ2",
        "Problem",
        *[f"DTLZ{i}" for i in range(1, 8)],
    }
    assert names <= set(ep.__all__)
    assert all(isinstance(getattr(ep, n), type) for n in ep.__all__)
