"""The real-valued variation operators sbxcross, polyjolt, gaussjolt and diffcross: bit for bit
against their NumPy transcriptions (values and the generator's state) over dtypes, layouts and
variable types; the properties any correct implementation has; every error, before any draw;
the draws refused when a patched generator returns something else; and the distributions of
SBX and PM children against pymoo's."""

import os

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts, output_without_avx2
from transcriptions import real_variation as T
from transcriptions.power import power

from evolab.diffcross import diffcross
from evolab.gaussjolt import gaussjolt
from evolab.polyjolt import polyjolt
from evolab.sbxcross import sbxcross

OPS = {"sbxcross": sbxcross, "polyjolt": polyjolt, "gaussjolt": gaussjolt, "diffcross": diffcross}
NUMPY = {"sbxcross": T.sbxcross, "polyjolt": T.polyjolt, "gaussjolt": T.gaussjolt, "diffcross": T.diffcross}
# Parameters that make every branch busy: most genes change.
BUSY = {"sbxcross": {"XOVR": 1.0}, "polyjolt": {"Pm": 0.6}, "gaussjolt": {"Pm": 0.7, "Sigma": 0.4}, "diffcross": {}}


def bits(a):
    return np.ascontiguousarray(a).view(np.uint64)


def run(fn, seed, *args, **kwargs):
    np.random.seed(seed)
    out = fn(*args, **kwargs)
    return out, np.random.get_state()


def assert_same(name, seed, *args, **kwargs):
    got, state = run(OPS[name], seed, *args, **kwargs)
    want, want_state = run(NUMPY[name], seed, *args, **kwargs)
    assert type(got) is np.ndarray and got.dtype == np.float64 and got.flags.c_contiguous
    assert got.shape == want.shape
    assert np.array_equal(bits(got), bits(want)), np.argwhere(bits(got) != bits(want))[:5]
    assert state[2:] == want_state[2:] and np.array_equal(state[1], want_state[1])
    return got


def population(dtype, N=61, seed=0):
    """Genes of `dtype` inside FieldDR, with ties (equal parents), bounds hit and a fixed column."""
    r = np.random.RandomState(seed)
    if dtype == "bool":
        FieldDR = np.array([[0, 0, 0, 1, 0], [1, 1, 1, 1, 1]])
        X = r.randint(0, 2, (N, 5)).astype(bool)
        X[:, 3] = True
        return X, FieldDR, [1, 0, 0, 1, 0]
    FieldDR = np.array([[-3, 0, 10, 7, -100, 0], [5, 1, 90, 7, 100, 100]])
    if np.dtype(dtype).kind == "u":
        FieldDR = FieldDR - FieldDR[0].min() * (FieldDR[0] < 0)
        FieldDR = np.maximum(FieldDR, 0)
    lb, ub = FieldDR[0].astype(float), FieldDR[1].astype(float)
    if np.dtype(dtype).kind == "f":
        X = lb + r.rand(N, 6) * (ub - lb)
    else:
        X = np.floor(lb + r.rand(N, 6) * (ub - lb + 1)).clip(lb, ub)
    X[::5] = X[1::5][: len(X[::5])] if len(X[1::5]) >= len(X[::5]) else X[::5]  # equal parents
    X[3, :] = lb
    X[4, :] = ub
    X = X.astype(dtype)
    if np.dtype(dtype).kind == "f":
        X = np.clip(X, lb.astype(dtype), ub.astype(dtype))
    return X, FieldDR, [0, 1, 0, 1, 0, 1]


@pytest.mark.parametrize("name", sorted(OPS))
@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
def test_matches_numpy_over_dtypes_and_layouts(name, dtype):
    X, FieldDR, vt = population(dtype)
    for k, (_label, Xl) in enumerate(layouts(X)):
        for varTypes in (None, vt):
            assert_same(name, k, Xl, FieldDR, varTypes=varTypes, **BUSY[name])
            assert_same(name, 100 + k, Xl, FieldDR, varTypes=varTypes)
    for _label, Fl in layouts(FieldDR.astype("float32")):
        assert_same(name, 7, X, Fl, **BUSY[name])


PARAMS = {
    "sbxcross": [{"XOVR": 0.5, "eta": 0}, {"eta": 2.5}, {"eta": 100}, {"XOVR": 0}, {"XOVR": True}],
    "polyjolt": [{"Pm": 1, "eta": 0}, {"Pm": 0.3, "eta": 5.5}, {"Pm": 1.0, "eta": 200}, {"Pm": 0}],
    "gaussjolt": [{"Pm": 1, "Sigma": 3.0}, {"Pm": 1, "Sigma": 0}, {"Sigma": 0.01}, {"Pm": 0}],
    "diffcross": [{"F": 0}, {"F": 2, "CR": 1}, {"F": 0.8, "CR": 0}, {"CR": 0.3}],
}


@pytest.mark.parametrize("name", sorted(OPS))
def test_matches_numpy_over_parameters_and_sizes(name):
    for k, kwargs in enumerate(PARAMS[name]):
        for N, Nvar in [(4, 1), (5, 3), (9, 0), (200, 30)] + ([] if name == "diffcross" else [(0, 4), (1, 2), (2, 7)]):
            r = np.random.RandomState(N + Nvar)
            FieldDR = np.sort(r.uniform(-50, 50, (2, Nvar)), axis=0)
            X = FieldDR[0] + r.rand(N, Nvar) * (FieldDR[1] - FieldDR[0])
            assert_same(name, k, X, FieldDR, **kwargs)
            assert_same(name, k, X, FieldDR, varTypes=np.arange(Nvar) % 2, **kwargs)


def test_extreme_ranges_match_numpy():
    """Tiny and huge ranges, parents 1e-14 apart: the arithmetic near its edges is the same."""
    FieldDR = np.array([[0.0, -1e300, 1.0, -1e-300], [1e-300, 1e300, 1.0 + 2**-40, 1e-300]])
    r = np.random.RandomState(4)
    X = FieldDR[0] + r.rand(40, 4) * (FieldDR[1] - FieldDR[0])
    X[1::2, 0] = X[0::2, 0]
    X[1:10:2, 2] = np.minimum(X[0:10:2, 2] + 1e-14, FieldDR[1, 2])  # at the closeness threshold
    X[20:30, 1] = FieldDR[0, 1] + (FieldDR[1, 1] - FieldDR[0, 1]) * 1e-30  # bases below e^(-700 / (eta + 1))
    for name in OPS:
        for seed in range(3):
            assert_same(name, seed, X, FieldDR, **BUSY[name])
    for name in ("sbxcross", "polyjolt"):  # the exp-log powers, not only the integer ones
        for eta in (15.5, 0.5):
            assert_same(name, 3, X, FieldDR, eta=eta, **BUSY[name])


# ---- the powers ----

ULP_CASES = [  # bases, exponent, most units in the last place from NumPy's power
    ("beta", lambda r: 1 + r.exponential(3, 4000) * r.choice([1, 10, 1e3, 1e8], 4000), -16.0, 32),
    ("beta, non-integer eta", lambda r: 1 + r.exponential(3, 4000) * r.choice([1, 1e3, 1e8], 4000), -16.5, 4),
    ("u alpha", lambda r: r.rand(4000) * 2, 1 / 16, 2),
    ("tiny u alpha", lambda r: r.rand(4000) * 2.0**-50, 1 / 16, 2),
    ("1 / (2 - u alpha)", lambda r: 1 / r.rand(4000), 1 / 16, 2),
    ("mutation base", lambda r: r.rand(4000), 21.0, 42),
    ("mutation root", lambda r: r.rand(4000), 1 / 21, 2),
    ("the whole range", lambda r: np.exp(r.uniform(-700, 700, 4000)), 0.9, 2),
    ("subnormal bases", lambda r: r.rand(4000) * 2.0**-1050, 1 / 16, 2),
    ("eta 0.3", lambda r: r.rand(4000), 1.3, 2),
]


@pytest.mark.parametrize("label, bases, y, most", ULP_CASES, ids=[c[0] for c in ULP_CASES])
def test_powers_within_a_few_units_of_numpys(label, bases, y, most):
    """The operators raise their bases as transcriptions/power.py does (the tests above compare
    them bit for bit): integer exponents within 2|y| units of NumPy's power, roots within 2."""
    x = bases(np.random.RandomState(3))
    got, want = power(x, y), np.power(x, y)
    ok = want != 0
    units = np.abs(got[ok] - want[ok]) / np.spacing(np.abs(want[ok]))
    assert units.max() <= most, (label, units.max())


def test_powers_of_special_bases_as_numpys():
    x = np.array([0.0, 1.0, np.inf, np.nan, 5e-324, 2.0**-1022, 1e300, 1e-300, 2.0])
    for y in (-16.0, -16.5, 1 / 16, 21.0, 3.7, 1e300, -1e300, 1e-300, -1.0, 2.0):
        with np.errstate(all="ignore"):
            got, want = power(x, y), np.power(x, y)
        exact = np.isin(x, [0.0, 1.0, np.inf]) | np.isnan(x) | np.isinf(want) | (want == 0)
        assert np.array_equal(got[exact], want[exact], equal_nan=True), y
        assert np.allclose(got, want, rtol=1e-13, atol=0, equal_nan=True), y


def test_children_as_the_formula_with_numpys_power(monkeypatch):
    """With NumPy's power in the formulas the children move by a few units at most."""
    X, FieldDR = big_population(N=600, Nvar=10, seed=8)
    scale = FieldDR[1] - FieldDR[0]
    for name, kwargs in (("sbxcross", {"XOVR": 1.0}), ("polyjolt", {"Pm": 0.5})):
        for eta in (15, 20, 15.5, 140):
            ours = run(OPS[name], 5, X, FieldDR, eta=eta, **kwargs)[0]
            with monkeypatch.context() as mp:
                mp.setattr(T, "power", np.power)
                theirs = run(NUMPY[name], 5, X, FieldDR, eta=eta, **kwargs)[0]
            assert np.all(np.abs(ours - theirs) <= 1e-14 * scale), (name, eta)


def close_parents(N, Nvar, seed):
    """A population whose pairs hold genes closer than 1e-14 (left alone by sbxcross) among others."""
    X, F = big_population(N=N, Nvar=Nvar, seed=seed)
    r = np.random.RandomState(seed)
    close = r.rand(N // 2, Nvar) < 0.4
    X[1 : 2 * (N // 2) : 2][close] = X[0 : 2 * (N // 2) : 2][close]
    return X, F


def test_the_scalar_forms_give_the_same_bits():
    """Processors with AVX2 raise eight bases and cross four genes at a time; EVOLAB_NO_AVX2
    keeps one at a time."""
    code = (
        "import numpy as np, sys; sys.path.insert(0, %r)\n"
        "from test_variation_real import OPS, big_population, close_parents, run\n"
        "X, F = big_population(N=301, Nvar=7, seed=2)\n"
        "for name in ('sbxcross', 'polyjolt'):\n"
        "    for eta in (0, 15, 20, 15.5, 200, 1e300):\n"
        "        print(run(OPS[name], 9, X, F, 1.0, eta)[0].tobytes().hex())\n"
        "X, F = close_parents(N=101, Nvar=13, seed=3)\n"
        "print(run(OPS['sbxcross'], 4, X, F, 0.9, 15)[0].tobytes().hex())\n"
    ) % os.path.dirname(__file__)
    there, errors = output_without_avx2(code)
    X, F = big_population(N=301, Nvar=7, seed=2)
    here = [
        run(OPS[name], 9, X, F, 1.0, eta)[0].tobytes().hex()
        for name in ("sbxcross", "polyjolt")
        for eta in (0, 15, 20, 15.5, 200, 1e300)
    ]
    X, F = close_parents(N=101, Nvar=13, seed=3)
    here.append(run(OPS["sbxcross"], 4, X, F, 0.9, 15)[0].tobytes().hex())
    assert there == here, errors


# ---- properties ----


def big_population(N=400, Nvar=8, seed=1):
    r = np.random.RandomState(seed)
    FieldDR = np.sort(r.uniform(-10, 10, (2, Nvar)), axis=0)
    X = FieldDR[0] + r.rand(N, Nvar) ** 3 * (FieldDR[1] - FieldDR[0])  # crowded at lb: the bounds are reached
    return X, FieldDR


@pytest.mark.parametrize("name", sorted(OPS))
def test_results_within_bounds_and_argument_untouched(name):
    X, FieldDR = big_population()
    X.flags.writeable = False
    keep = X.copy()
    extreme = {
        "sbxcross": {"XOVR": 1, "eta": 0},
        "polyjolt": {"Pm": 1, "eta": 0},
        "gaussjolt": {"Pm": 1, "Sigma": 5},
        "diffcross": {"F": 2, "CR": 1},
    }[name]
    for varTypes in (None, [1, 0] * 4):
        np.random.seed(3)
        Y = OPS[name](X, FieldDR, varTypes=varTypes, **extreme)
        assert np.all((Y >= FieldDR[0]) & (Y <= FieldDR[1]))
        assert np.mean(Y != X) > 0.3
        if varTypes is not None:
            assert np.array_equal(Y[:, ::2], np.rint(Y[:, ::2]))
    assert np.array_equal(X, keep)


@pytest.mark.parametrize(
    "name, kwargs, draws",
    [
        ("sbxcross", {"XOVR": 0}, lambda N, V: (np.random.rand(N // 2), np.random.rand(N // 2, V))),
        ("polyjolt", {"Pm": 0}, lambda N, V: np.random.rand(N, V)),
        ("gaussjolt", {"Pm": 0}, lambda N, V: (np.random.rand(N, V), np.random.standard_normal((N, V)))),
    ],
)
def test_zero_probability_changes_nothing_but_still_draws(name, kwargs, draws):
    X, FieldDR = big_population(N=51)
    np.random.seed(9)
    Y = OPS[name](X, FieldDR, **kwargs)
    state = np.random.get_state()
    np.random.seed(9)
    draws(*X.shape)
    assert Y is not X and np.array_equal(Y, X)
    assert np.array_equal(state[1], np.random.get_state()[1]) and state[2] == np.random.get_state()[2]


def test_sbx_children_symmetric_about_the_parents_mean():
    """c1 + c2 = y1 + y2 up to rounding, gene by gene. The bounded form spreads each child by the
    distance to its own bound; with the bounds far away (beta^-(eta + 1) below the rounding of
    alpha = 2) both spreads are equal, and no child is clipped."""
    r = np.random.RandomState(2)
    FieldDR = np.array([[-1e6] * 6, [1e6] * 6])
    X = r.uniform(-1, 1, (2000, 6))
    np.random.seed(0)
    Y = sbxcross(X, FieldDR, 1.0, 15)
    s_parents = X[0::2] + X[1::2]
    s_children = Y[0::2] + Y[1::2]
    changed = Y[0::2] != X[0::2]
    inside = (np.abs(Y) < 1e6).reshape(-1, 2, 6).all(axis=1)
    assert changed.mean() > 0.4
    assert np.allclose(s_children[changed & inside], s_parents[changed & inside], rtol=0, atol=4e-16)
    # genes left alone keep their parents in place; half of the crossed ones are exchanged
    assert np.array_equal(Y[0::2][~changed], X[0::2][~changed])
    near_first = np.abs(Y[0::2] - X[0::2]) < np.abs(Y[0::2] - X[1::2])
    assert abs(near_first[changed].mean() - 0.5) < 0.03


def test_sbx_odd_last_row_copied_and_close_parents_kept():
    X = np.array([[0.2, 0.5], [0.2 + 1e-14, 0.5], [0.3, 0.7]])
    np.random.seed(1)
    for _ in range(20):
        Y = sbxcross(X, np.array([[0.0, 0.0], [1.0, 1.0]]), 1.0)
        assert np.array_equal(Y, X)


def test_de_trial_differs_in_the_forced_position():
    r = np.random.RandomState(5)
    X = r.rand(30, 7)
    FieldDR = np.array([[0.0] * 7, [1.0] * 7])
    np.random.seed(4)
    Y = diffcross(X, FieldDR, 0.7, 0.0)
    np.random.seed(4)
    jrand = np.floor(np.random.rand(30, 4)[:, 3] * 7).astype(int)
    differs = Y != X
    assert np.array_equal(differs.sum(axis=1), np.ones(30))
    assert np.array_equal(np.argmax(differs, axis=1), jrand)
    np.random.seed(4)
    assert (diffcross(X, FieldDR, 0.7, 1.0) != X).all()


def test_de_donors_uniform_over_distinct_triples():
    """Rows r1, r2, r3 are distinct and never the target; every ordered triple equally likely."""
    N = 5
    X = np.tile(np.arange(N, dtype=float)[:, None], (1, 1)) * np.array([[1.0]])
    FieldDR = np.array([[-1e6], [1e6]])
    # with one gene, CR irrelevant: v = r1 + F (r2 - r3); F = 1/64 makes (r1, r2, r3) readable
    counts = {}
    np.random.seed(0)
    for _ in range(600):
        v = diffcross(X, FieldDR, 2**-6, 1.0)[:, 0]
        for i in range(N):
            d = (v[i] - round(v[i])) * 64
            r1 = int(round(v[i] - d / 64))
            counts[(i, r1, int(round(d)))] = counts.get((i, r1, int(round(d))), 0) + 1
    for (i, r1, _diff), _ in counts.items():
        assert r1 != i
    per_target = [sum(c for (i, *_), c in counts.items() if i == t) for t in range(N)]
    assert per_target == [600] * N
    firsts = np.array(
        [[sum(c for (i, r1, _), c in counts.items() if i == t and r1 == s) for s in range(N)] for t in range(N)]
    )
    assert np.all(np.diag(firsts) == 0)
    assert np.all(np.abs(firsts[~np.eye(N, dtype=bool)] - 150) < 60)


def test_gauss_reflects_at_the_violated_bound():
    X = np.array([[0.1, 0.9]] * 4)
    FieldDR = np.array([[0.0, 0.0], [1.0, 1.0]])

    def normals(shape):
        return np.array([[-0.3, 0.4], [-3.0, 3.0], [0.2, -0.2], [-1.05, 1.05]]).reshape(shape) * 1.0

    mp = pytest.MonkeyPatch()
    mp.setattr(np.random, "standard_normal", normals)
    try:
        Y = gaussjolt(X, FieldDR, 1.0, 1.0)
    finally:
        mp.undo()
    # 0.1 - 0.3 -> reflected at 0 to 0.2; 0.9 + 0.4 -> reflected at 1 to 0.7; -2.9 -> 2.9 -> clipped to 1
    assert np.allclose(Y, [[0.2, 0.7], [1.0, 0.0], [0.3, 0.7], [0.95, 0.05]], rtol=0, atol=1e-15)


def test_integer_genes_rounded_half_to_even_into_range():
    FieldDR = np.array([[0.0, -2.0], [3.0, 2.0]])
    X = np.array([[0.5, 1.5], [2.5, -0.5], [3.0, -2.0], [1.0, 2.0]])
    Y = polyjolt(X, FieldDR, 0, varTypes=[1, 1])
    assert np.array_equal(Y, [[0.0, 2.0], [2.0, -0.0], [3.0, -2.0], [1.0, 2.0]])
    Y = polyjolt(np.array([[0.2]]), np.array([[0.2], [2.9]]), 0, varTypes=[1])
    assert np.array_equal(Y, [[1.0]])  # rint gives 0, below the range's smallest integer 1


# ---- errors, each before any draw ----

X4 = np.array([[0.0, 1.0], [0.5, 0.5], [1.0, 0.0], [0.25, 0.75]])
F2 = np.array([[0.0, 0.0], [1.0, 1.0]])


class Sub(np.ndarray):
    pass


def error_cases(name):
    M = T.MESSAGES[name]
    chrom = [
        ("list population", (X4.tolist(), F2), M["chrom"]),
        ("subclass population", (X4.view(Sub), F2), M["chrom"]),
        ("1-d population", (X4[0], F2), M["chrom"]),
        ("complex population", (X4.astype(complex), F2), M["chrom"]),
        ("object population", (X4.astype(object), F2), M["chrom"]),
        ("FieldDR a list", (X4, F2.tolist()), M["field"]),
        ("FieldDR of 3 rows", (X4, np.zeros((3, 2))), M["field"]),
        ("FieldDR columns disagree", (X4, np.zeros((2, 3))), M["field"]),
        ("FieldDR complex", (X4, F2.astype(complex)), M["field"]),
        ("varTypes too short", (X4, F2), M["vartypes"], {"varTypes": [0]}),
        ("varTypes a 2", (X4, F2), M["vartypes"], {"varTypes": [0, 2]}),
        ("varTypes NaN", (X4, F2), M["vartypes"], {"varTypes": [0, np.nan]}),
        ("varTypes words", (X4, F2), M["vartypes"], {"varTypes": ["0", "1"]}),
        ("lb > ub", (X4, F2[::-1]), M["bounds"]),
        ("NaN bound", (X4, np.array([[0.0, np.nan], [1.0, 1.0]])), M["bounds"]),
        ("infinite bound", (X4, np.array([[0.0, 0.0], [np.inf, 1.0]])), M["bounds"]),
        ("infinite range", (X4, np.array([[-1e308, 0.0], [1e308, 1.0]])), M["bounds"]),
        (
            "integer range without integer",
            (X4 * 0 + 0.3, np.array([[0.2, 0.2], [0.8, 0.8]])),
            M["integers"],
            {"varTypes": [0, 1]},
        ),
        ("gene above ub", (X4 + 0.5, F2), M["genes"]),
        ("NaN gene", (np.where(X4 == 0.5, np.nan, X4), F2), M["genes"]),
        ("bounds before genes", (X4 + 5, F2[::-1]), M["bounds"]),
        ("FieldDR before varTypes", (X4, np.zeros((3, 2))), M["field"], {"varTypes": [5]}),
    ]
    scal = {
        "sbxcross": [
            ("XOVR", 1.5, M["xovr"]),
            ("XOVR", -0.1, M["xovr"]),
            ("XOVR", np.nan, M["xovr"]),
            ("eta", -1, M["eta"]),
            ("eta", np.inf, M["eta"]),
            ("eta", np.nan, M["eta"]),
        ],
        "polyjolt": [("Pm", 1.5, M["pm"]), ("Pm", np.nan, M["pm"]), ("eta", -0.5, M["eta"]), ("eta", np.inf, M["eta"])],
        "gaussjolt": [
            ("Pm", -1, M["pm"]),
            ("Pm", np.nan, M["pm"]),
            ("Sigma", -0.1, M["sigma"]),
            ("Sigma", np.inf, M["sigma"]),
        ],
        "diffcross": [
            ("F", 2.5, M["F"]),
            ("F", -0.1, M["F"]),
            ("F", np.nan, M["F"]),
            ("CR", 1.1, M["CR"]),
            ("CR", np.nan, M["CR"]),
        ],
    }[name]
    cases = [c if len(c) == 4 else c + ({},) for c in chrom]
    cases += [(f"{p} = {v}", (X4, F2), text, {p: v}) for p, v, text in scal]
    cases += [(f"{scal[0][0]} before varTypes", (X4, F2), scal[0][2], {scal[0][0]: scal[0][1], "varTypes": [7, 7]})]
    if name == "diffcross":
        cases += [("three rows", (X4[:3], F2), M["rows"], {}), ("rows before F", (X4[:3], F2), M["rows"], {"F": 9})]
    return cases


ALL_ERRORS = [(name,) + case for name in sorted(OPS) for case in error_cases(name)]


@pytest.mark.parametrize("name, label, args, text, kwargs", ALL_ERRORS, ids=[f"{c[0]}-{c[1]}" for c in ALL_ERRORS])
def test_errors_before_any_draw(name, label, args, text, kwargs):
    for fn in (OPS[name], NUMPY[name]):
        np.random.seed(1)
        before = np.random.get_state()
        with pytest.raises(RuntimeError) as info:
            fn(*args, **kwargs)
        assert str(info.value) == text
        after = np.random.get_state()
        assert np.array_equal(before[1], after[1]) and before[2] == after[2]


@pytest.mark.parametrize("name", sorted(OPS))
@pytest.mark.parametrize("bad", [np.nan, "below", "above"])
def test_a_stray_gene_anywhere_refused_before_any_draw(name, bad):
    """Dense rows are checked several at a time: a gene out of range (or NaN) in the first row,
    inside a block, at a block's last column, or in the rows after the last whole block."""
    X0, FieldDR = big_population(N=37, Nvar=7)
    for i, j in [(0, 0), (13, 4), (15, 6), (32, 0), (36, 6)]:
        X = X0.copy()
        X[i, j] = np.nan if bad is np.nan else FieldDR[0, j] - 1e-9 if bad == "below" else FieldDR[1, j] + 1e-9
        np.random.seed(1)
        before = np.random.get_state()
        with pytest.raises(RuntimeError) as info:
            OPS[name](X, FieldDR)
        assert str(info.value) == T.MESSAGES[name]["genes"]
        after = np.random.get_state()
        assert np.array_equal(before[1], after[1]) and before[2] == after[2]


@pytest.mark.parametrize("name", sorted(OPS))
def test_scalars_converted_by_float(name):
    p = {"sbxcross": "XOVR", "polyjolt": "Pm", "gaussjolt": "Sigma", "diffcross": "F"}[name]
    with pytest.raises(ValueError):
        OPS[name](X4, F2, **{p: "abc"})
    with pytest.raises(TypeError):
        OPS[name](X4, F2, **{p: 1j})
    assert_same(name, 0, X4, F2, **{p: "0.25"})
    assert_same(name, 0, X4, F2, **{p: np.float32(0.25)})


def bad_draws():
    return [
        ("wrong shape", lambda *s: np.zeros(s[::-1] + (1,))),
        ("float32", lambda *s: np.zeros(s, dtype=np.float32)),
        ("a list", lambda *s: np.zeros(s).tolist()),
        ("a one", lambda *s: np.ones(s)),
        ("negative", lambda *s: -np.full(s, 0.25)),
        ("NaN", lambda *s: np.full(s, np.nan)),
    ]


@pytest.mark.parametrize("name", sorted(OPS))
@pytest.mark.parametrize("label, make", bad_draws(), ids=[b[0] for b in bad_draws()])
def test_draws_checked_before_they_are_read(monkeypatch, name, label, make):
    monkeypatch.setattr(np.random, "rand", make)
    X = np.tile(X4, (3, 1))
    with pytest.raises(RuntimeError) as info:
        OPS[name](X, F2)
    assert str(info.value) == T.MESSAGES[name]["draw"]


@pytest.mark.parametrize(
    "label, make",
    [
        ("wrong shape", lambda s: np.zeros((1, 1))),
        ("infinite", lambda s: np.full(s, np.inf)),
        ("int64", lambda s: np.zeros(s, dtype=np.int64)),
    ],
)
def test_gauss_normals_checked(monkeypatch, label, make):
    monkeypatch.setattr(np.random, "standard_normal", make)
    with pytest.raises(RuntimeError) as info:
        gaussjolt(X4, F2)
    assert str(info.value) == T.MESSAGES["gaussjolt"]["draw"]


def test_strided_draws_are_read_by_their_strides(monkeypatch):
    real = np.random.rand

    def strided(*shape):
        big = real(*(tuple(2 * s for s in shape)))
        return big[(slice(None, None, 2),) * len(shape)]

    X, FieldDR = big_population(N=20)
    for name in OPS:
        monkeypatch.setattr(np.random, "rand", strided)
        np.random.seed(2)
        got = OPS[name](X, FieldDR, **BUSY[name])
        np.random.seed(2)
        want = NUMPY[name](X, FieldDR, **BUSY[name])
        assert np.array_equal(got, want)


def test_sbx_spread_decided_exactly_where_u_meets_one_over_alpha(monkeypatch):
    """u <= 1 / alpha is decided without the quotient unless u alpha lies within a few units of
    1: draws that put u on fl(1 / alpha) and its neighbours (and u = 0.5 against alpha = 2)
    must pick the branch the formula's quotient picks."""
    FieldDR = np.array([[0.0, 0.0, -5.0], [1.0, 10.0, 5.0]])
    parents = np.array([[0.3, 0.02, -4.9], [0.7, 9.0, 4.0]])  # both spreads, near and far from bounds
    eta = 15.0
    y1, y2 = parents.min(axis=0), parents.max(axis=0)
    delta = y2 - y1
    beta = np.concatenate([1 + 2 * (y1 - FieldDR[0]) / delta, 1 + 2 * (FieldDR[1] - y2) / delta])
    alpha = 2.0 - power(beta, -(eta + 1.0))
    us = [0.5]
    for a in alpha:
        u = 1.0 / a
        for k in range(-3, 4):
            us.append(float(np.nextafter(u, 2.0 if k > 0 else 0.0)) if k else u)
            for _ in range(abs(k) - 1):
                us[-1] = float(np.nextafter(us[-1], 2.0 if k > 0 else 0.0))
    us = np.array([u for u in us if 0.0 <= u < 1.0])
    q = np.concatenate([us / 4.0, (us + 1.0) / 4.0])  # without and with the exchange
    K = len(q)
    X = np.tile(parents, (K, 1))
    draws = {1: np.zeros(K), 2: np.repeat(q[:, None], 3, axis=1)}
    monkeypatch.setattr(np.random, "rand", lambda *shape: draws[len(shape)].copy())
    got = sbxcross(X, FieldDR, 1.0, eta)
    want = T.sbxcross(X, FieldDR, 1.0, eta)
    assert np.array_equal(bits(got), bits(want))


# ---- the distributions against pymoo's ----

try:
    import pymoo
except ImportError:  # only the comparisons with pymoo are skipped
    pymoo = None
needs_pymoo = pytest.mark.skipif(pymoo is None, reason="pymoo is not installed")


def quantiles(a, median=True):
    return np.quantile(a, [0.01, 0.1, 0.25] + [0.5] * median + [0.75, 0.9, 0.99])


@needs_pymoo
def test_sbx_children_distributed_as_pymoos():
    from pymoo.operators.crossover.sbx import cross_sbx

    n = 100_000
    xl, xu = np.array([0.0, -1.0]), np.array([1.0, 3.0])
    pair = np.array([[0.2, 2.5], [0.3, -0.5]])
    X = np.tile(pair, (n, 1))
    np.random.seed(0)
    ours = sbxcross(X, np.array([xl, xu]), 1.0, 15)[0::2]
    Xp = np.stack([np.tile(pair[0], (n, 1)), np.tile(pair[1], (n, 1))])
    ones = np.ones((n, 1))
    theirs = cross_sbx(Xp, xl, xu, 15 * ones, 0.5 * ones, 0.5 * ones, random_state=np.random.default_rng(0))[0]
    for j in range(2):
        a, b = ours[:, j], theirs[:, j]
        assert abs(np.mean(a == pair[0, j]) - np.mean(b == pair[0, j])) < 0.01  # genes left alone
        ca, cb = a[a != pair[0, j]], b[b != pair[0, j]]
        assert abs(ca.mean() - cb.mean()) < 0.01 * (xu[j] - xl[j])
        # two modes, one near each parent, each half of the children: no median
        mid = pair[:, j].mean()
        assert abs(np.mean(ca < mid) - np.mean(cb < mid)) < 0.01
        assert np.allclose(quantiles(ca, False), quantiles(cb, False), rtol=0, atol=0.01 * (xu[j] - xl[j]))


@needs_pymoo
def test_pm_mutations_distributed_as_pymoos():
    from pymoo.operators.mutation.pm import mut_pm

    n = 100_000
    xl, xu = np.array([0.0, -1.0, 0.0]), np.array([1.0, 3.0, 10.0])
    x = np.array([0.05, 2.5, 5.0])
    X = np.tile(x, (n, 1))
    np.random.seed(0)
    ours = polyjolt(X, np.array([xl, xu]), 1.0, 20)
    theirs = mut_pm(X, xl, xu, np.full(n, 20.0), np.full(n, 1.0), False, random_state=np.random.default_rng(0))
    for j in range(3):
        scale = xu[j] - xl[j]
        assert abs(ours[:, j].mean() - theirs[:, j].mean()) < 0.003 * scale
        assert np.allclose(quantiles(ours[:, j]), quantiles(theirs[:, j]), rtol=0, atol=0.005 * scale)


@needs_pymoo
def test_gauss_steps_normal_with_sigma_times_range():
    n = 100_000
    X = np.full((n, 1), 5.0)
    np.random.seed(0)
    Y = gaussjolt(X, np.array([[0.0], [10.0]]), 1.0, 0.05)[:, 0] - 5.0  # sd 0.5: the bounds 10 sd away
    assert abs(Y.mean()) < 0.01 and abs(Y.std() - 0.5) < 0.01
    assert np.allclose(quantiles(Y), 0.5 * np.array([-2.3263, -1.2816, -0.6745, 0, 0.6745, 1.2816, 2.3263]), atol=0.02)
