"""crowdspan: the NSGA-II crowding distance, within each non-dominated level."""

import os

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts, output_without_avx2
from transcriptions.crowding import MSG_FINITE, MSG_INTEGER, MSG_LEVELS, MSG_OBJV
from transcriptions.crowding import crowdspan as crowdspan_numpy

from evolab.crowdspan import crowdspan
from evolab.paretolayers import paretolayers

INF = np.inf


def tied_objectives(rs, n, m, values=6):
    """Objectives from a small pool of values, so that many rows tie in every column."""
    return rs.randint(0, values, size=(n, m))


# ---- the definition on hand-computed fronts ----


def test_five_point_front_by_hand():
    # f1 ascending 0, 1, 3, 6, 10 (range 10); f2 descending 10, 6, 3, 1, 0 (range 10)
    ObjV = np.array([[0, 10], [1, 6], [3, 3], [6, 1], [10, 0]], dtype=float)
    d = crowdspan(ObjV)
    interior = [(3 - 0) / 10 + (10 - 3) / 10, (6 - 1) / 10 + (6 - 1) / 10, (10 - 3) / 10 + (3 - 0) / 10]
    assert d.shape == (5, 1) and d.dtype == np.float64
    assert d[0, 0] == d[4, 0] == INF
    assert np.array_equal(d[1:4, 0], interior)


def test_row_order_does_not_change_distinct_values_distances():
    rs = np.random.RandomState(3)
    ObjV = rs.rand(50, 3)
    perm = rs.permutation(50)
    assert np.array_equal(crowdspan(ObjV)[perm], crowdspan(ObjV[perm]))


@pytest.mark.parametrize("n", [1, 2])
def test_fronts_of_one_or_two_rows_are_infinite(n):
    ObjV = np.array([[1.0, 2.0], [1.0, 2.0]])[:n]
    assert np.array_equal(crowdspan(ObjV), np.full((n, 1), INF))
    # also as levels of a larger population: a level of 1 row, one of 2, one of 4
    ObjV = np.arange(14.0).reshape(7, 2)
    levels = np.array([1, 2, 3, 3, 2, 3, 3])
    d = crowdspan(ObjV, levels)[:, 0]
    assert np.all(d[[0, 1, 4]] == INF) and np.all(d[[2, 6]] == INF) and np.all(np.isfinite(d[[3, 5]]))


def test_zero_range_objective_adds_nothing_but_its_ends_stay_infinite():
    # the second objective is constant: the first and last rows in its (argsort) order are the
    # rows 0 and 3; the interior rows get the first objective's share only
    ObjV = np.array([[0.0, 5.0], [2.0, 5.0], [3.0, 5.0], [4.0, 5.0]])
    d = crowdspan(ObjV)[:, 0]
    order = np.argsort(ObjV[:, 1])
    assert d[order[0]] == d[order[-1]] == INF
    assert d[1] == (3.0 - 0.0) / 4.0 and d[2] == (4.0 - 2.0) / 4.0


def test_the_empty_population_and_no_objectives():
    assert crowdspan(np.zeros((0, 3))).shape == (0, 1)
    assert crowdspan(np.zeros((0, 3)), np.zeros(0)).shape == (0, 1)
    assert np.array_equal(crowdspan(np.zeros((4, 0))), np.zeros((4, 1)))
    assert np.array_equal(crowdspan(np.zeros((2, 0))), np.full((2, 1), INF))


def test_levels_equal_separate_calls_per_front():
    rs = np.random.RandomState(7)
    ObjV = rs.rand(300, 3)
    _, levels = paretolayers(ObjV, 1000)
    d = crowdspan(ObjV, levels)
    for value in np.unique(levels):
        rows = np.flatnonzero(levels[:, 0] == value)
        assert np.array_equal(d[rows], crowdspan(ObjV[rows]))


def test_maximised_objectives_give_the_same_distances():
    # negation reverses each column's order; without ties the gaps are the same numbers
    rs = np.random.RandomState(11)
    ObjV = rs.rand(200, 4)
    assert np.array_equal(crowdspan(ObjV), crowdspan(-ObjV))


def test_agrees_with_deb_as_pymoo_and_deap_compute_it_up_to_their_division_by_m():
    pytest.importorskip("pymoo")
    from pymoo.operators.survival.rank_and_crowding.metrics import calc_crowding_distance

    rs = np.random.RandomState(5)
    for n, m in [(3, 2), (10, 2), (100, 3), (500, 5)]:
        ObjV = rs.rand(n, m)
        ours = crowdspan(ObjV)[:, 0]
        theirs = calc_crowding_distance(ObjV) * m
        assert np.array_equal(np.isinf(ours), np.isinf(theirs))
        assert np.allclose(ours[np.isfinite(ours)], theirs[np.isfinite(theirs)], rtol=1e-12, atol=0)


def test_agrees_with_deap_where_an_objective_is_constant():
    pytest.importorskip("deap")
    from deap import base, creator, tools

    if not hasattr(creator, "FitCrowd"):
        creator.create("FitCrowd", base.Fitness, weights=(-1.0, -1.0, -1.0))
        creator.create("IndCrowd", list, fitness=creator.FitCrowd)
    rs = np.random.RandomState(2)
    ObjV = rs.rand(40, 3)
    ObjV[:, 1] = 0.5
    inds = []
    for row in ObjV:
        ind = creator.IndCrowd([0])
        ind.fitness.values = tuple(row)
        inds.append(ind)
    tools.emo.assignCrowdingDist(inds)
    theirs = np.array([ind.fitness.crowding_dist for ind in inds]) * 3
    ours = crowdspan(ObjV)[:, 0]
    # both keep the ends of the constant column infinite (pymoo makes them 0); DEAP's ends
    # there follow its cumulative sort, here the first objective's ends, ours NumPy's argsort
    # (rows 0 and 39); elsewhere the two agree
    fin = np.isfinite(ours) & np.isfinite(theirs)
    assert np.allclose(ours[fin], theirs[fin], rtol=1e-12, atol=0)
    assert np.all(np.isinf(ours[np.isinf(theirs)]))
    assert np.isinf(theirs).sum() == 4 and np.isinf(ours).sum() == 6 and ours[0] == ours[39] == INF


# ---- the transcription, bit for bit ----


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
def test_transcription_over_dtypes_and_layouts(dtype):
    rs = np.random.RandomState(abs(hash(dtype)) % 2**31)
    cases = [tied_objectives(rs, 60, 3), tied_objectives(rs, 9, 2, values=2)]
    if np.dtype(dtype).kind == "f":
        cases.append(rs.rand(80, 4) * 50)
    for raw in cases:
        ObjV = raw.astype(dtype)
        levels = rs.randint(1, 4, size=len(ObjV)).astype(float).reshape(-1, 1)
        want_whole, want_levels = crowdspan_numpy(ObjV), crowdspan_numpy(ObjV, levels)
        for name, X in layouts(ObjV):
            state = np.random.get_state()
            got = crowdspan(X)
            assert np.array_equal(got, want_whole), (dtype, name)
            assert np.array_equal(crowdspan(X, levels), want_levels), (dtype, name)
            assert np.array_equal(np.random.get_state()[1], state[1])  # nothing drawn


@pytest.mark.parametrize("dtype", ["int8", "int64", "uint8", "float32", "float64", "bool"])
def test_levels_of_any_dtype_layout_and_form(dtype):
    rs = np.random.RandomState(1)
    ObjV = tied_objectives(rs, 70, 3).astype(float)
    levels = rs.randint(0, 5, size=70)
    if dtype == "bool":
        levels = levels % 2
    want = crowdspan_numpy(ObjV, levels)
    for form in (levels.astype(dtype), levels.astype(dtype).reshape(-1, 1)):
        for name, L in layouts(form):
            assert np.array_equal(crowdspan(ObjV, L), want), (dtype, name)


def test_ties_follow_numpys_default_argsort():
    # every column ties heavily, in fronts of all sizes; the ends and the gaps of tied rows
    # are those of np.argsort's order
    rs = np.random.RandomState(0)
    for n in [3, 4, 5, 16, 17, 100, 1000, 5000]:
        ObjV = tied_objectives(rs, n, 3, values=max(2, n // 10))
        levels = rs.randint(0, 3, size=n)
        assert np.array_equal(crowdspan(ObjV), crowdspan_numpy(ObjV))
        assert np.array_equal(crowdspan(ObjV, levels), crowdspan_numpy(ObjV, levels))


def test_a_rebound_np_supplies_the_order_of_tied_values(monkeypatch):
    # NumPy's own sort is called directly only while np is NumPy; a rebound np's argsort is
    # asked once per tied column (here column 0), and its order of the tie decides the gaps
    import types

    import evolab.crowdspan as mod

    calls = []

    def argsort(a):
        calls.append(a.tolist())
        return np.lexsort((-np.arange(len(a)), a))  # ascending, ties by descending position

    monkeypatch.setattr(mod, "np", types.SimpleNamespace(ndarray=np.ndarray, argsort=argsort, empty=np.empty))
    ObjV = np.array([[0.0, 4.0], [1.0, 3.0], [1.0, 2.0], [3.0, 0.0]])
    d = mod.crowdspan(ObjV)
    assert calls == [[0.0, 1.0, 1.0, 3.0]]
    assert d[:, 0].tolist() == [INF, (3.0 - 1.0) / 3 + (4.0 - 2.0) / 4, (1.0 - 0.0) / 3 + (3.0 - 0.0) / 4, INF]


def test_large_spread_and_clustered_values():
    rs = np.random.RandomState(9)
    ObjV = np.column_stack([rs.rand(3000) ** 8, np.exp(rs.randn(3000) * 20), rs.rand(3000) * 1e-300])
    assert np.array_equal(crowdspan(ObjV), crowdspan_numpy(ObjV))
    # more rows than one counting pass of keys takes, and a column crowded into a corner
    big = np.column_stack([rs.rand(70000), rs.rand(70000) ** 30, rs.randint(0, 50000, 70000)])
    assert np.array_equal(crowdspan(big), crowdspan_numpy(big))
    with_zero_signs = np.array([[0.0, 1.0], [-0.0, 2.0], [1.0, 0.0], [0.0, 3.0], [-0.0, -1.0]])
    assert np.array_equal(crowdspan(with_zero_signs), crowdspan_numpy(with_zero_signs))


def test_arguments_are_not_written():
    rs = np.random.RandomState(4)
    ObjV, levels = tied_objectives(rs, 50, 2).astype(float), rs.randint(0, 3, size=(50, 1)).astype(float)
    a, b = ObjV.copy(), levels.copy()
    ObjV.flags.writeable = levels.flags.writeable = False  # read-only arguments work
    crowdspan(ObjV, levels)
    assert np.array_equal(ObjV, a) and np.array_equal(levels, b)


# ---- errors, before anything is computed ----

ERRORS = [
    ("list ObjV", lambda: ([[1.0, 2.0]],), MSG_OBJV),
    ("one-dimensional ObjV", lambda: (np.zeros(3),), MSG_OBJV),
    ("three-dimensional ObjV", lambda: (np.zeros((3, 2, 1)),), MSG_OBJV),
    ("complex ObjV", lambda: (np.zeros((3, 2), dtype=complex),), MSG_OBJV),
    ("object ObjV", lambda: (np.zeros((3, 2), dtype=object),), MSG_OBJV),
    ("string ObjV", lambda: (np.array([["a", "b"]]),), MSG_OBJV),
    ("NaN", lambda: (np.array([[0.0, 1.0], [np.nan, 2.0]]),), MSG_FINITE),
    ("infinity", lambda: (np.array([[0.0, 1.0], [2.0, -np.inf]]),), MSG_FINITE),
    ("range overflows", lambda: (np.array([[-1e308], [1e308]]),), MSG_FINITE),
    (
        "long double beyond float64",
        lambda: (np.array([[1], [2]], dtype=np.longdouble) * np.longdouble(2) ** 2000,),
        MSG_FINITE,
    ),
    ("NaN before a bad levels", lambda: (np.array([[np.nan]]), "x"), MSG_FINITE),
    ("list levels", lambda: (np.zeros((3, 2)), [1, 1, 1]), MSG_LEVELS),
    ("levels too short", lambda: (np.zeros((3, 2)), np.ones(2)), MSG_LEVELS),
    ("levels a row", lambda: (np.zeros((3, 2)), np.ones((1, 3))), MSG_LEVELS),
    ("levels two columns", lambda: (np.zeros((3, 2)), np.ones((3, 2))), MSG_LEVELS),
    ("levels complex", lambda: (np.zeros((3, 2)), np.ones(3, dtype=complex)), MSG_LEVELS),
    ("fractional level", lambda: (np.zeros((3, 2)), np.array([1.0, 1.5, 2.0])), MSG_INTEGER),
    ("NaN level", lambda: (np.zeros((3, 2)), np.array([1.0, np.nan, 2.0])), MSG_INTEGER),
    ("infinite level", lambda: (np.zeros((3, 2)), np.array([[np.inf], [1.0], [1.0]])), MSG_INTEGER),
]


@pytest.mark.parametrize("make,message", [(m, msg) for _, m, msg in ERRORS], ids=[e[0] for e in ERRORS])
def test_errors_in_the_house_form(make, message):
    args = make()
    for fn in (crowdspan, crowdspan_numpy):
        with pytest.raises(RuntimeError) as info:
            fn(*args)
        assert str(info.value) == message


# Rows of float64 are checked a block of columns at a time (four with AVX2, two without) down
# all the rows, the last columns one by one: a bad entry is found in every block and in the tail.
WIDE_BAD_ENTRIES = [
    (M, row, col, bad)
    for M in (1, 4, 5, 7, 30)
    for row, col in ((0, 0), (39, M - 1), (17, M // 2), (25, max(M - 2, 0)))
    for bad in ("nan", "inf", "-inf", "range")
]


def wide_bad_case(M, row, col, bad):
    ObjV = np.random.RandomState(M).rand(40, M)
    if bad == "range":  # both ends finite, their difference not
        ObjV[row, col], ObjV[(row + 1) % 40, col] = 1e308, -1e308
    else:
        ObjV[row, col] = float(bad)
    return ObjV


def test_every_bad_entry_of_a_wide_row_is_found_in_either_form():
    code = (
        "import numpy as np\n"
        "from test_crowdspan import WIDE_BAD_ENTRIES, wide_bad_case\n"
        "from evolab.crowdspan import crowdspan\n"
        "for case in WIDE_BAD_ENTRIES:\n"
        "    try:\n"
        "        crowdspan(wide_bad_case(*case))\n"
        "        print(case, 'passed')\n"
        "    except RuntimeError as e:\n"
        "        print(case, e)\n"
    )
    here = []
    for case in WIDE_BAD_ENTRIES:
        with pytest.raises(RuntimeError) as info:
            crowdspan(wide_bad_case(*case))
        assert str(info.value) == MSG_FINITE, case
        here.append(f"{case} {MSG_FINITE}")
    tests = os.path.dirname(os.path.abspath(__file__))
    there, errors = output_without_avx2(f"import sys; sys.path.insert(0, {tests!r})\n" + code)
    assert there == here, errors


def test_binding_errors():
    with pytest.raises(TypeError):
        crowdspan()
    with pytest.raises(TypeError):
        crowdspan(np.zeros((2, 2)), None, 3)
    with pytest.raises(TypeError):
        crowdspan(np.zeros((2, 2)), level=None)
    assert np.array_equal(crowdspan(ObjV=np.zeros((2, 2)), levels=np.ones(2)), np.full((2, 1), INF))
