"""igd, igdplus, gd and spacing: the distance indicators against hand-checked values, moocore,
pymoo and their NumPy transcription."""

import math
import os

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, RAGGED_ERROR, layouts, output_without_avx2
from transcriptions import indicators_distance as T

from evolab.gd import gd
from evolab.igd import igd
from evolab.igdplus import igdplus
from evolab.spacing import spacing

PAIRED = {"igd": (igd, T.igd), "igdplus": (igdplus, T.igdplus), "gd": (gd, T.gd)}


def sphere(rs, n, m):
    """n points on the positive part of the unit sphere (a DTLZ2-like front)."""
    X = np.abs(rs.randn(n, m)) + 1e-9
    return X / np.linalg.norm(X, axis=1, keepdims=True)


def simplex(rs, n, m):
    """n points on the simplex sum = 1 (a DTLZ1-like front)."""
    X = rs.exponential(size=(n, m))
    return X / X.sum(axis=1, keepdims=True)


# ---- exact values, checked by hand ----


def test_two_points_against_two_reference_points():
    ObjV = np.array([[1.0, 2.0], [2.0, 1.0]])
    refSet = np.array([[0.0, 0.0], [1.0, 1.0]])
    # (0,0) is sqrt(5) from both rows; (1,1) is 1 from both; IGD+ counts the same excesses
    assert igd(ObjV, refSet) == (math.sqrt(5) + 1) / 2
    assert igdplus(ObjV, refSet) == (math.sqrt(5) + 1) / 2
    # both rows are 1 from (1,1)
    assert gd(ObjV, refSet) == 1.0


def test_the_indicators_differ_where_their_definitions_do():
    ObjV = np.array([[0.0, 0.0], [3.0, 4.0]])
    refSet = np.array([[0.0, 0.0]])
    assert igd(ObjV, refSet) == 0.0  # the reference point is a row
    assert gd(ObjV, refSet) == 2.5  # (0 + 5) / 2: every row counts
    # IGD+ counts only how much worse a row is than the reference point
    assert igdplus(np.array([[0.0, 3.0]]), np.array([[1.0, 1.0]])) == 2.0
    assert igd(np.array([[0.0, 3.0]]), np.array([[1.0, 1.0]])) == math.sqrt(5)
    # a row better than every reference point is at IGD+ distance 0
    assert igdplus(np.array([[0.0, 0.0]]), np.array([[1.0, 1.0], [2.0, 0.0]])) == 0.0
    assert igdplus(np.array([[2.0, 3.0], [9.0, 9.0]]), np.array([[1.0, 1.0]])) == math.sqrt(5)


def test_spacing_takes_city_block_distances_to_the_nearest_other_row():
    # nearest L1 distances 2, 2, 3 (Euclidean ones would be sqrt 2, sqrt 2, sqrt 5)
    d = [2.0, 2.0, 3.0]
    mean = 7.0 / 3.0
    expected = math.sqrt(math.fsum((x - mean) * (x - mean) for x in d) / 2)
    assert spacing(np.array([[0.0, 0.0], [1.0, 1.0], [3.0, 0.0]])) == expected
    assert spacing(np.array([[0.0], [1.0], [2.0], [3.0]])) == 0.0  # evenly spaced
    # a duplicate is at distance 0 from its twin: d = 0, 0, 8, so S = sqrt(64 / 3)
    assert spacing(np.array([[1, 1], [1, 1], [5, 5]])) == pytest.approx(8 / math.sqrt(3), rel=1e-15)


def test_empty_and_small_sets():
    refSet = np.array([[0.0, 1.0], [1.0, 0.0]])
    for f in (igd, igdplus, gd):
        assert f(np.zeros((0, 2)), refSet) == math.inf  # nothing approximates the front
        assert f(np.ones((1, 2)), refSet[:1]) == 1.0
    assert spacing(np.zeros((0, 3))) == 0.0
    assert spacing(np.ones((1, 3))) == 0.0
    assert spacing(np.ones((2, 3))) == 0.0
    # without objectives every point is the same point
    assert igd(np.zeros((4, 0)), np.zeros((2, 0))) == 0.0
    assert spacing(np.zeros((4, 0))) == 0.0


def test_results_are_python_floats_and_the_arguments_are_left_alone():
    ObjV = np.random.RandomState(0).rand(40, 3)
    refSet = np.random.RandomState(1).rand(30, 3)
    a, r = ObjV.copy(), refSet.copy()
    ObjV.flags.writeable = refSet.flags.writeable = False
    for f in (igd, igdplus, gd):
        assert type(f(ObjV, refSet)) is float
    assert type(spacing(ObjV)) is float
    assert np.array_equal(ObjV, a) and np.array_equal(refSet, r)


# ---- against moocore and pymoo ----


def peer_cases():
    rs = np.random.RandomState(2024)
    for M in (2, 3, 4, 5, 6):
        yield f"uniform-M{M}", rs.rand(300, M), rs.rand(200, M)
        yield f"front-M{M}", sphere(rs, 250, M), sphere(rs, 400, M)
        yield f"large-front-M{M}", simplex(rs, 3000, M), simplex(rs, 1000, M)
        base = rs.randint(0, 3, size=(50, M)).astype(float)
        yield f"duplicates-M{M}", np.vstack([base, base, base[:7]]), rs.randint(0, 3, size=(20, M)).astype(float)
        yield f"single-row-M{M}", rs.rand(1, M), rs.rand(100, M)
        yield f"single-reference-M{M}", rs.rand(100, M), rs.rand(1, M)
        R = sphere(rs, 100, M)
        yield f"rows-on-the-reference-set-M{M}", np.vstack([R[::3], R[::3] + 0.01]), R


CASES = list(peer_cases())


@pytest.mark.parametrize("ObjV, refSet", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_matches_moocore(ObjV, refSet):
    moocore = pytest.importorskip("moocore")
    assert igd(ObjV, refSet) == pytest.approx(moocore.igd(ObjV, refSet), rel=1e-12, abs=1e-300)
    assert igdplus(ObjV, refSet) == pytest.approx(moocore.igd_plus(ObjV, refSet), rel=1e-12, abs=1e-300)
    # moocore's averaged Hausdorff distance (p = 1) is the larger of GD and IGD
    hausdorff = max(gd(ObjV, refSet), igd(ObjV, refSet))
    assert hausdorff == pytest.approx(moocore.avg_hausdorff_dist(ObjV, refSet), rel=1e-12, abs=1e-300)


@pytest.mark.parametrize("ObjV, refSet", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_matches_pymoo(ObjV, refSet):
    pytest.importorskip("pymoo")
    from pymoo.indicators.gd import GD
    from pymoo.indicators.igd import IGD
    from pymoo.indicators.igd_plus import IGDPlus

    assert igd(ObjV, refSet) == pytest.approx(IGD(refSet)(ObjV), rel=1e-12, abs=1e-300)
    assert igdplus(ObjV, refSet) == pytest.approx(IGDPlus(refSet)(ObjV), rel=1e-12, abs=1e-300)
    assert gd(ObjV, refSet) == pytest.approx(GD(refSet)(ObjV), rel=1e-12, abs=1e-300)
    if len(ObjV) >= 2 and len(ObjV) <= 1000:
        pytest.importorskip("scipy")
        from pymoo.indicators.spacing import SpacingIndicator

        # pymoo divides by N (Deb's form), Schott by N - 1; where the distances are all but
        # equal, both values are rounding noise, compared on the scale of the distances
        N = len(ObjV)
        scale = 1e-12 * np.abs(ObjV).max()
        assert spacing(ObjV) == pytest.approx(SpacingIndicator()(ObjV) * math.sqrt(N / (N - 1)), rel=1e-12, abs=scale)


# ---- against the NumPy transcription, bit for bit ----


def seeded_sets(seed):
    rs = np.random.RandomState(seed)
    M = int(rs.randint(1, 6))
    kind = seed % 4
    if kind == 0:
        A, R = rs.randint(0, 5, size=(37, M)), rs.randint(0, 5, size=(23, M))
    elif kind == 1:
        A, R = rs.rand(64, M) * 100, rs.rand(19, M) * 100
    elif kind == 2:
        A, R = sphere(rs, 700, M) * 50, sphere(rs, 40, M) * 50  # the tree's path for few objectives
    else:
        A, R = rs.randint(-3, 3, size=(600, M)), rs.randint(-3, 3, size=(30, M))  # duplicates in the tree
    return A, R


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
@pytest.mark.parametrize("seed", range(4))
def test_matches_the_transcription_over_dtypes_and_layouts(dtype, seed):
    A, R = seeded_sets(seed)
    if dtype == "bool":
        A, R = A > A.mean(), R > R.mean()
    elif np.dtype(dtype).kind == "u":
        A, R = np.abs(A), np.abs(R)
    A, R = A.astype(dtype), R.astype(dtype)
    want = {name: t(A, R) for name, (_, t) in PAIRED.items()}
    want_spacing = T.spacing(A)
    for (label, a), (_, r) in zip(layouts(A), layouts(R)):
        for name, (f, _) in PAIRED.items():
            assert f(a, r) == want[name], (name, label)
        assert spacing(a) == want_spacing, label


def test_row_order_does_not_change_the_results():
    # the sums are correctly rounded, so a permutation of either set gives the same bits
    rs = np.random.RandomState(7)
    A, R = sphere(rs, 2000, 3) * 7, sphere(rs, 500, 3) * 7
    pa, pr = rs.permutation(len(A)), rs.permutation(len(R))
    for f in (igd, igdplus, gd):
        assert f(A, R) == f(A[pa], R[pr]) == f(A[::-1], R)
    assert spacing(A) == spacing(A[pa])


@pytest.mark.parametrize("M", [1, 2, 3, 4, 6, 7])
def test_both_search_paths_agree_with_the_transcription(M):
    """Large sets take the tree for few objectives; clustered values, scales that differ by
    orders of magnitude and many equal rows test its grid and its leaves."""
    rs = np.random.RandomState(M)
    A = np.vstack([rs.rand(1200, M) * 10.0 ** rs.randint(-6, 6, size=M), np.zeros((300, M)), rs.rand(40, M) * 1e-9])
    R = np.vstack([rs.rand(300, M), np.zeros((2, M))])
    for name, (f, t) in PAIRED.items():
        assert f(A, R) == t(A, R), name
    assert spacing(A) == T.spacing(A)


def test_huge_values_overflow_to_infinity_as_in_the_transcription():
    A = np.array([[1e200, 0.0], [-1e200, 1.0], [0.0, 1.7e308], [0.0, -1.7e308]])
    R = np.array([[0.0, 0.0], [1e150, 0.0]])
    for name, (f, t) in PAIRED.items():
        assert f(A, R) == t(A, R), name
    assert igd(A, R) == math.inf  # squares beyond float64
    assert spacing(A) == T.spacing(A) == math.inf


def test_the_sse2_forms_give_the_same_bits():
    """Processors with AVX2 take the 4-lane scans; EVOLAB_NO_AVX2 keeps the 2-lane ones."""
    code = (
        "import numpy as np, sys; sys.path.insert(0, %r)\n"
        "from test_distances import seeded_sets, PAIRED\n"
        "from evolab.spacing import spacing\n"
        "for seed in range(4):\n"
        "    A, R = seeded_sets(seed)\n"
        "    print([f(A, R).hex() for f, _ in PAIRED.values()], spacing(A).hex())\n"
    ) % os.path.dirname(__file__)
    there, errors = output_without_avx2(code)
    here = []
    for seed in range(4):
        A, R = seeded_sets(seed)
        here.append(f"{[f(A, R).hex() for f, _ in PAIRED.values()]} {spacing(A).hex()}")
    assert there == here, errors


# ---- arguments ----


def test_any_array_like_is_taken_as_numpy_makes_it():
    ObjV, refSet = [[1, 2], [2, 1]], [[0, 0], [1, 1]]
    assert igd(ObjV, refSet) == igd(np.array(ObjV), np.array(refSet))
    assert spacing(np.matrix(ObjV)) == spacing(np.array(ObjV))
    assert gd(np.ma.masked_array(ObjV), refSet) == gd(np.array(ObjV), refSet)


def messages(who, name):
    return T._messages(who, name)


GOOD = np.array([[1.0, 2.0], [2.0, 1.0]])

# (ObjV, refSet, which message): the first failing check wins
ERRORS = [
    (np.array([["a", "b"]]), GOOD, ("ObjV", "kind")),
    (np.zeros((2, 2), dtype=object), GOOD, ("ObjV", "kind")),
    (np.zeros((2, 2), dtype=complex), GOOD, ("ObjV", "kind")),
    (np.zeros((2, 2), dtype="M8[s]"), GOOD, ("ObjV", "kind")),
    ([[1.0, "x"]], GOOD, ("ObjV", "kind")),
    (np.zeros((2, 2), dtype=object), np.zeros(3), ("ObjV", "kind")),
    (np.zeros(2), GOOD, ("ObjV", "ndim")),
    (np.zeros((2, 2, 1)), GOOD, ("ObjV", "ndim")),
    (3.0, GOOD, ("ObjV", "ndim")),
    (GOOD, np.array([[None]]), ("refSet", "kind")),
    (GOOD, np.zeros(2), ("refSet", "ndim")),
    (GOOD, np.zeros((1, 3)), "columns"),
    (np.zeros((0, 3)), GOOD, "columns"),
    (GOOD, np.zeros((0, 2)), "empty"),
    (np.array([[np.nan, 1.0]]), np.zeros((0, 2)), "empty"),
    (np.array([[np.nan, 1.0]]), GOOD, ("ObjV", "finite")),
    (np.array([[np.inf, 1.0]]), np.array([[np.nan, 1.0]]), ("ObjV", "finite")),
    (np.array([[1.0, -np.inf]], dtype=np.float32), GOOD, ("ObjV", "finite")),
    (np.array([[1.0, np.nan]], dtype=np.float16), GOOD, ("ObjV", "finite")),
    (GOOD, np.array([[1.0, np.nan]]), ("refSet", "finite")),
    (GOOD, np.array([[np.longdouble("1e4000"), 0]]), ("refSet", "finite")),
]


def expected_text(who, which):
    if which == "columns":
        return T.msg_columns(who)
    if which == "empty":
        return T.msg_empty(who)
    return messages(who, which[0])[which[1]]


@pytest.mark.parametrize("name", sorted(PAIRED))
@pytest.mark.parametrize("ObjV, refSet, which", ERRORS)
def test_errors(name, ObjV, refSet, which):
    f, t = PAIRED[name]
    text = expected_text(name, which)
    with pytest.raises(RuntimeError) as got:
        f(ObjV, refSet)
    assert str(got.value) == text
    with pytest.raises(RuntimeError) as want:
        t(ObjV, refSet)
    assert str(want.value) == text


@pytest.mark.parametrize(
    "ObjV, which",
    [
        (np.array([["a"]]), "kind"),
        (np.zeros((2, 2), dtype=complex), "kind"),
        (np.zeros(3), "ndim"),
        (np.zeros((1, 1, 1)), "ndim"),
        (np.array([[0.0], [np.nan]]), "finite"),
        (np.array([[np.inf]]), "finite"),
    ],
)
def test_spacing_errors(ObjV, which):
    text = messages("spacing", "ObjV")[which]
    with pytest.raises(RuntimeError) as got:
        spacing(ObjV)
    assert str(got.value) == text


def test_a_reference_set_whose_conversion_frees_the_objectives_memory():
    """refSet's __array__ runs after ObjV was read and resizes ObjV in place: the values read
    before are the ones used."""
    ObjV = np.random.RandomState(5).rand(300, 3)
    refSet = np.random.RandomState(6).rand(40, 3)
    want = {name: t(ObjV.copy(), refSet) for name, (_, t) in PAIRED.items()}

    class Shrinking:
        def __array__(self, dtype=None, copy=None):
            victim.resize((1, 1), refcheck=False)
            return refSet

    for name, (f, _) in PAIRED.items():
        victim = ObjV.copy()
        assert f(victim, Shrinking()) == want[name]


def test_a_ragged_list_gets_numpys_error():
    with pytest.raises(RAGGED_ERROR):
        igd([[1.0, 2.0], [1.0]], GOOD)
