"""paretolayers: levels, needLevel, errors, and agreement with the NumPy transcription."""

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts, output_without_avx2
from fronts_data import feasibility, population, two_fronts
from transcriptions.sorting import paretolayers as paretolayers_numpy

from evolab.paretolayers import paretolayers

AxisError = np.exceptions.AxisError if hasattr(np, "exceptions") else np.AxisError
DTYPE_MSG = "error in paretolayers: The dtype of ObjV must not be object. (ObjV的元素不能为大数的object类型)"
LEGV_MSG = (
    "error in paretolayers: LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)"
)

THREE = [[1, 2], [2, 1], [2, 2]]
FIVE = [[1, 1], [2, 2], [3, 3], [4, 4], [5, 5]]
SIX = FIVE + [[0, 0]]  # the sixth row is infeasible
SIX_LEGV = [[1]] * 5 + [[0]]


@pytest.mark.parametrize(
    "ObjV, needLevel, LegV, levels",
    [
        (THREE, None, None, [1, 1, 2]),
        (FIVE, 2, None, [1, 2, 3, 3, 3]),  # the last three are not separated
        (FIVE, None, None, [1, 2, 3, 4, 5]),
        (SIX, None, SIX_LEGV, [1, 2, 3, 4, 5, 6]),
        (SIX, 5, SIX_LEGV, [1, 2, 3, 4, 5, 6]),
        (SIX, 4, SIX_LEGV, [1, 2, 3, 4, 5, 6]),
        (SIX, 3, SIX_LEGV, [1, 2, 3, 4, 4, 5]),
        (SIX, 1, SIX_LEGV, [1, 2, 2, 2, 2, 3]),
        (FIVE, 0, None, [2, 2, 2, 2, 2]),  # no pass: everyone after level 1
        (SIX, -3, SIX_LEGV, [2, 2, 2, 2, 2, 2]),
        (FIVE, 0, [[0]] * 5, [1, 1, 1, 1, 1]),
        (FIVE, None, [[0]] * 5, [1, 1, 1, 1, 1]),  # all infeasible
        ([[1, 2], [np.nan, 0], [2, 2]], None, None, [1, 3, 2]),  # NaN row: after the largest level
        ([[2, 2], [2, 2], [3, 3], [3, 3]], None, None, [1, 1, 2, 2]),  # equal rows share a level
        ([[3], [1], [2], [1]], None, None, [3, 1, 2, 1]),  # one objective
        (np.zeros((3, 0)), None, None, [1, 1, 1]),  # no objective
    ],
)
def test_examples(ObjV, needLevel, LegV, levels):
    LegV = None if LegV is None else np.array(LegV, dtype=float)
    FitnV, got = paretolayers(np.array(ObjV, dtype=float), needLevel, LegV)
    N = len(levels)
    assert got.dtype == np.float64 and got.shape == (N, 1) and got.ravel().tolist() == levels
    assert FitnV.dtype == np.float64 and FitnV.shape == (N, 1)
    assert np.array_equal(FitnV, N / np.array(levels, dtype=float).reshape(-1, 1))


def test_fitness_of_the_five_rows_with_two_passes():
    FitnV, _ = paretolayers(np.array(FIVE, dtype=float), 2)
    assert FitnV.ravel().tolist() == [5, 2.5, 5 / 3, 5 / 3, 5 / 3]


@pytest.mark.parametrize("needLevel", [None, 0, -1, 1, 2, 3, 7, True, np.int64(2), np.uint8(3), 10**30])
def test_need_level_values_match_transcription(needLevel):
    rs = np.random.RandomState(1)
    ObjV = population(rs, 80, 2, "float64", "spread")
    LegV = feasibility(rs, 80)
    assert_same(ObjV, needLevel, LegV)


@pytest.mark.parametrize("needLevel", [2.0, np.float64(3), 1.5, "3", [1], 3 + 0j])
def test_need_level_that_range_cannot_take_raises_the_interpreters_type_error(needLevel):
    ObjV = np.array([[1.0, np.nan], [2.0, 1.0]])
    for run in (paretolayers, paretolayers_numpy):
        LegV = np.ones((2, 1))
        with pytest.raises(TypeError) as info:
            run(ObjV, needLevel, LegV)
        assert LegV.ravel().tolist() == [0, 1]  # screening came first
        if run is paretolayers:
            text = str(info.value)
        else:
            assert str(info.value) == text
    with pytest.raises(TypeError):  # also for an empty population
        paretolayers(np.zeros((0, 2)), needLevel)


def test_keywords_bind_like_positions():
    ObjV = np.array(SIX, dtype=float)
    a = paretolayers(ObjV, 3, np.array(SIX_LEGV, dtype=float))
    b = paretolayers(LegV=np.array(SIX_LEGV, dtype=float), needLevel=3, ObjV=ObjV)
    assert all(np.array_equal(x, y) for x, y in zip(a, b))


# the screening errors of all three operators are in test_pareto_screening.py; these are the
# order of the checks against needLevel
@pytest.mark.parametrize(
    "ObjV, needLevel, LegV, error, text",
    [
        (np.zeros((2, 2), dtype=object), 2.5, None, RuntimeError, DTYPE_MSG),
        (np.zeros((3, 2)), 2.5, np.ones((4, 1)), RuntimeError, LEGV_MSG),  # before needLevel
        (np.array([1.0, 2.0]), 2.5, None, TypeError, None),  # range fails before any pass
    ],
)
def test_errors(ObjV, needLevel, LegV, error, text):
    with pytest.raises(error) as info:
        paretolayers(ObjV, needLevel, LegV)
    if text is not None:
        assert str(info.value) == text
    with pytest.raises(error):
        paretolayers_numpy(ObjV, needLevel, LegV)


def test_one_dimensional_objv_fails_only_when_a_pass_has_a_member():
    LegV = np.ones((3, 1))
    with pytest.raises(AxisError):
        paretolayers(np.array([1.0, np.nan, 2.0]), None, LegV)
    assert LegV.ravel().tolist() == [1, 0, 1]
    for needLevel, LegV, levels in [(0, None, [2, 2]), (-2, None, [2, 2]), (5, np.zeros((2, 1)), [1, 1])]:
        got = paretolayers(np.array([1.0, 2.0]), needLevel, LegV)
        want = paretolayers_numpy(np.array([1.0, 2.0]), needLevel, LegV)
        assert got[1].ravel().tolist() == levels and np.array_equal(got[1], want[1])


def assert_same(ObjV, needLevel, LegV):
    L1 = None if LegV is None else LegV.copy()
    L2 = None if LegV is None else LegV.copy()
    got = paretolayers(ObjV, needLevel, L1)
    want = paretolayers_numpy(ObjV, needLevel, L2)
    for g, w in zip(got, want):
        assert g.dtype == w.dtype and g.shape == w.shape and np.array_equal(g, w)
    if LegV is not None:
        assert np.array_equal(L1, L2, equal_nan=True) and L1.dtype == L2.dtype


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES + ["complex128"])
@pytest.mark.parametrize("M", [1, 2, 3, 4, 5, 9, 10])
def test_matches_transcription_on_generated_populations(dtype, M):
    rs = np.random.RandomState(abs(hash((dtype, M, "layers"))) % 2**31)
    for trial in range(9):
        N = int(rs.choice([0, 1, 2, 3, 7, 40, 150, 300]))
        ObjV = population(rs, N, M, dtype, ["ties", "spread", "front"][trial % 3])
        LegV = feasibility(rs, N) if trial % 2 else None
        needLevel = [None, 0, 1, 2, 3, N + 1, 1000][trial % 7]
        assert_same(ObjV, needLevel, LegV)


@pytest.mark.parametrize("M", [2, 3, 4, 6, 9, 10])
def test_large_fronts_match_transcription(M):
    rs = np.random.RandomState(M)
    for shape, needLevel in [("front", None), ("spread", 1000), ("ties", 3)]:
        assert_same(population(rs, 600, M, "float64", shape), needLevel, None)


@pytest.mark.parametrize("M", [2, 3, 4, 6, 10, 12])
def test_two_large_fronts(M):
    ObjV = two_fronts(17000, M)
    FitnV, levels = paretolayers(ObjV, ObjV.shape[0] + 1)
    assert levels.ravel().tolist() == [1.0] * 17000 + [2.0] * 17000


@pytest.mark.parametrize("M", [4, 6, 10, 12])
def test_fronts_of_thousands_of_rows_match_moocore(M):
    # Fronts of thousands of members fill many chunks of the front stores; rounding to two
    # digits makes runs of equal ranks and equal rows.
    moocore = pytest.importorskip("moocore")
    rs = np.random.RandomState(M)
    for N, digits in [(3000, 2), (5000, None)]:
        E = -np.log(rs.rand(N, M))
        ObjV = E / E.sum(axis=1, keepdims=True)
        if digits:
            ObjV = np.round(ObjV, digits)
        ObjV[rs.rand(N) < 0.3] += 0.01  # a second and third front
        ObjV[rs.rand(N) < 0.1] += 0.02
        ranks = np.asarray(moocore.pareto_rank(ObjV))
        levels = paretolayers(ObjV, N + 1)[1].ravel()
        assert np.array_equal(levels, ranks - ranks.min() + 1)


@pytest.mark.parametrize(
    "shape, N",
    [
        ("spread", 20000),  # about 280 fronts
        ("chain", 6000),  # a few thousand fronts
        ("rounded chain", 6000),  # and runs of equal values and equal rows
        ("spread", 1000),  # about 60 fronts
    ],
)
def test_two_objective_rows_of_many_fronts_match_moocore(shape, N):
    # Two objectives: fronts are counted through the smallest second objective of each front
    # (a grouped count up to a few hundred fronts, a binary search beyond), capped anywhere.
    moocore = pytest.importorskip("moocore")
    rs = np.random.RandomState(N)
    ObjV = rs.rand(N, 2)
    if shape != "spread":
        ObjV[:, 1] = ObjV[:, 0] + 0.02 * rs.rand(N)
    if shape == "rounded chain":
        ObjV = np.round(ObjV, 3)
    ranks = np.asarray(moocore.pareto_rank(ObjV)) + 1
    for needLevel in [N + 1, 7, 64, 513]:
        want = np.minimum(ranks, needLevel + 1).astype(float)
        for ObjV_as in (ObjV, np.asfortranarray(ObjV), np.repeat(ObjV, 2, axis=0)[::2]):
            assert np.array_equal(paretolayers(ObjV_as, needLevel)[1].ravel(), want), needLevel
        # another dtype takes the copying path
        assert np.array_equal(paretolayers(ObjV.astype(np.longdouble), needLevel)[1].ravel(), want), needLevel


def test_the_sse2_form_of_the_all_pairs_pass_gives_the_same_levels():
    """Few rows of four to ten objectives are compared four at a time where the processor has
    AVX2; EVOLAB_NO_AVX2 keeps the two-at-a-time form."""
    code = (
        "import numpy as np\n"
        "from evolab.paretolayers import paretolayers\n"
        "for M in range(4, 12):\n"
        "    rs = np.random.RandomState(M)\n"
        "    for N in [5, 100, 255]:\n"
        "        X = np.round(rs.rand(N, M), 1)\n"
        "        print(M, N, paretolayers(X, N + 1)[1].ravel().astype(int).tolist(), paretolayers(X, 2)[1].sum())\n"
    )
    there, errors = output_without_avx2(code)
    here = []
    for M in range(4, 12):
        rs = np.random.RandomState(M)
        for N in [5, 100, 255]:
            X = np.round(rs.rand(N, M), 1)
            here.append(
                f"{M} {N} {paretolayers(X, N + 1)[1].ravel().astype(int).tolist()} {paretolayers(X, 2)[1].sum()}"
            )
    assert there == here, errors


@pytest.mark.parametrize("M", [1, 2, 3])
@pytest.mark.parametrize("shape", ["ties", "spread", "front", "infinite", "constant first column"])
def test_all_feasible_float64_rows_in_any_layout_match_transcription(M, shape):
    # Rows of up to three float64 columns, all feasible, are read where they are (any strides).
    rs = np.random.RandomState(M)
    if shape == "infinite":
        base = rs.rand(300, M)
        base[rs.rand(300, M) < 0.1] = np.inf
        base[rs.rand(300, M) < 0.1] = -np.inf
    elif shape == "constant first column":
        base = rs.choice([-0.0, 0.0, 1.0], (300, M))
        base[:, 0] = -0.0
    else:
        base = population(rs, 300, M, "float64", shape)
    for needLevel in [None, 1, 2, 301]:
        want = paretolayers_numpy(base, needLevel)
        for name, ObjV in layouts(base):
            got = paretolayers(ObjV, needLevel)
            assert np.array_equal(got[0], want[0]) and np.array_equal(got[1], want[1]), (name, needLevel)


@pytest.mark.parametrize(
    "args, kwargs, text",
    [
        ((), {}, "paretolayers() takes at least 1 positional argument (0 given)"),
        ((1, 2, 3, 4), {}, "paretolayers() takes at most 3 positional arguments (4 given)"),
        ((), {"needLevel": 2}, "paretolayers() takes at least 1 positional argument (0 given)"),
        (
            (np.zeros((1, 2)), 2),
            {"needLevel": 2},
            "paretolayers() got multiple values for keyword argument 'needLevel'",
        ),
        ((np.zeros((1, 2)),), {"level": 2}, "paretolayers() got an unexpected keyword argument 'level'"),
    ],
)
def test_binding_errors(args, kwargs, text):
    with pytest.raises(TypeError) as info:
        paretolayers(*args, **kwargs)
    assert str(info.value) == text


def test_docstring_names_the_method():
    assert "Deb" in paretolayers.__doc__ and "needLevel" in paretolayers.__doc__
