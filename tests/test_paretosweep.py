"""paretosweep: behaviours, errors, and agreement with the NumPy transcription."""
import numpy as np
import pytest
from conftest import FLOAT_DTYPES, NUMERIC_DTYPES, layouts
from fronts_data import feasibility, population, two_fronts
from transcriptions.sorting import paretosweep as paretosweep_numpy

from evolab.paretocount import paretocount
from evolab.paretosweep import paretosweep

AxisError = np.exceptions.AxisError if hasattr(np, "exceptions") else np.AxisError
DTYPE_MSG = "error in paretosweep: The dtype of ObjV must not be object. (ObjV的元素不能为大数的object类型)"
LEGV_MSG = "error in paretosweep: LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)"


def col(*values):
    return np.array(values, dtype=float).reshape(-1, 1)


@pytest.mark.parametrize(
    "ObjV, LegV, fitness, front",
    [
        ([[1, 2], [2, 1], [2, 2]], None, [3, 3, 0.75], [0, 1]),
        ([[1, 2], [2, 1], [2, 2], [0, 0]], col(1, 1, 1, 0), [3, 3, 0.6, 0.06], [0, 1]),
        ([[1, 2], [2, 1], [3, 0]], None, [3, 3, 3], [0, 1, 2]),  # mutually non-dominated
        ([[5, 5]], None, [1], [0]),
        ([[5, 5]], col(0), [0.1], []),
        ([[1, 1], [2, 2], [3, 3]], col(0, 0, 0), [0.1, 0.1, 0.1], []),  # all infeasible
        ([[2, 2], [2, 2], [3, 3]], None, [3, 3, 0.75], [0, 1]),  # equal rows both survive
        ([[1, 2], [np.nan, 0], [2, 2]], None, [2, 0.05, 0.5], [0]),  # NaN row: infeasible, 0.1 x 2 / 4
        ([[0, 0], [1, 2], [2, 1]], col(0, 1, 1), [0.1, 2, 2], [1, 2]),  # an infeasible row eliminates nobody
        ([[3], [1], [2], [1]], None, [0.8, 4, 0.8, 4], [1, 3]),  # one objective
        (np.zeros((3, 0)), None, [3, 3, 3], [0, 1, 2]),  # no objective
    ],
)
def test_examples(ObjV, LegV, fitness, front):
    FitnV, frontIdx = paretosweep(np.array(ObjV, dtype=float), LegV)
    assert FitnV.dtype == np.float64 and FitnV.shape == (len(fitness), 1)
    assert np.array_equal(FitnV, np.array(fitness).reshape(-1, 1))
    assert frontIdx.dtype == np.intp and frontIdx.tolist() == front


def test_result_is_a_list_of_new_arrays_and_objv_is_untouched():
    ObjV = np.array([[1.0, 2.0], [2.0, 1.0]])
    before = ObjV.copy()
    state = np.random.get_state()
    r = paretosweep(ObjV)
    assert type(r) is list and len(r) == 2
    assert np.array_equal(ObjV, before)
    assert all(np.array_equal(a, b) for a, b in zip(np.random.get_state(), state))


def test_empty_population_returns_empty_results():
    for ObjV, LegV in [(np.zeros((0, 2)), None), (np.zeros((0, 3)), np.ones((0, 1))), (np.zeros(0), None)]:
        FitnV, frontIdx = paretosweep(ObjV, LegV)
        assert FitnV.shape == (0, 1) and FitnV.dtype == np.float64
        assert frontIdx.shape == (0,) and frontIdx.dtype == np.intp


def test_nan_rows_are_written_to_zero_in_the_callers_legv():
    ObjV = np.array([[1.0, np.nan], [2.0, 2.0], [np.nan, np.nan], [0.5, 3.0]])
    LegV = np.array([[1], [1], [7], [1]], dtype=np.int32)
    FitnV, frontIdx = paretosweep(ObjV, LegV)
    assert LegV.tolist() == [[0], [1], [0], [1]] and LegV.dtype == np.int32
    assert frontIdx.tolist() == [1, 3]


@pytest.mark.parametrize(
    "ObjV, LegV, error, text",
    [
        (np.zeros((2, 2), dtype=object), None, RuntimeError, DTYPE_MSG),
        (np.array([[1, 2]], dtype=object), np.ones((3, 3)), RuntimeError, DTYPE_MSG),  # dtype test first
        (np.zeros((3, 2)), np.ones((3, 2)), RuntimeError, LEGV_MSG),
        (np.zeros((3, 2)), np.ones((4, 1)), RuntimeError, LEGV_MSG),
        (np.zeros((3, 2)), np.matrix(np.ones((3, 1))), RuntimeError, LEGV_MSG),
        (np.zeros((3, 2)), [[1], [1], [1]], RuntimeError, LEGV_MSG),
        (np.zeros((3, 2)), np.ones(3), IndexError, "tuple index out of range"),
        ([[1.0, 2.0]], None, AttributeError, None),
        (np.array(1.0), None, IndexError, "tuple index out of range"),
        (np.array([1.0, 2.0]), None, AxisError, "axis 1 is out of bounds for array of dimension 1"),
        (np.array([1.0, np.nan]), col(1, 1), AxisError, "axis 1 is out of bounds for array of dimension 1"),
    ],
)
def test_errors(ObjV, LegV, error, text):
    with pytest.raises(error) as info:
        paretosweep(ObjV, LegV)
    if text is not None:
        assert str(info.value) == text
    with pytest.raises(error):
        paretosweep_numpy(ObjV, LegV)


def test_one_dimensional_objv_fails_only_when_some_row_is_feasible():
    LegV = np.ones((3, 1))
    with pytest.raises(AxisError):
        paretosweep(np.array([1.0, np.nan, 2.0]), LegV)
    assert LegV.ravel().tolist() == [1, 0, 1]  # written before the failure
    FitnV, frontIdx = paretosweep(np.array([1.0, np.nan]), col(0, 1))  # nobody takes a turn
    assert FitnV.ravel().tolist() == [0.1, 0.1] and frontIdx.tolist() == []


def assert_same(ObjV, LegV):
    L1 = None if LegV is None else LegV.copy()
    L2 = None if LegV is None else LegV.copy()
    got = paretosweep(ObjV, L1)
    want = paretosweep_numpy(ObjV, L2)
    assert got[0].dtype == want[0].dtype and got[1].dtype == want[1].dtype
    assert np.array_equal(got[0], want[0]) and np.array_equal(got[1], want[1])
    if LegV is not None:
        assert np.array_equal(L1, L2, equal_nan=True) and L1.dtype == L2.dtype


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES + ["complex128"])
@pytest.mark.parametrize("M", [1, 2, 3, 4, 5, 9])
def test_matches_transcription_on_generated_populations(dtype, M):
    rs = np.random.RandomState(abs(hash((dtype, M, "sweep"))) % 2**31)
    for trial in range(9):
        N = int(rs.choice([0, 1, 2, 3, 7, 40, 150, 300]))
        ObjV = population(rs, N, M, dtype, ["ties", "spread", "front"][trial % 3])
        LegV = feasibility(rs, N) if trial % 2 else None
        assert_same(ObjV, LegV)


@pytest.mark.parametrize("M", [2, 3, 4, 6])
def test_large_fronts_match_transcription(M):
    # Fronts of several hundred rows, past the block sizes of the sort, and populations large
    # enough for the strong-row filter of the first front.
    rs = np.random.RandomState(M)
    for shape in ["front", "spread", "ties"]:
        assert_same(population(rs, 600, M, "float64", shape), None)


@pytest.mark.parametrize("M", [2, 3, 4, 5])
def test_first_front_around_the_filter_and_block_sizes(M):
    # Spread-out rows (a strong row drops most of them), fronts, duplicated rows and infinite
    # values, at sizes on both sides of the small-population and sample sizes.
    rs = np.random.RandomState(40 + M)
    for N in [15, 16, 33, 63, 64, 100, 511, 513, 1500]:
        for shape in ["spread", "front"]:
            X = population(rs, N, M, "float64", shape)
            X = np.where(np.isnan(X), 0.5, X)
            X[rs.rand(N, M) < 0.02] = np.inf
            X[rs.rand(N, M) < 0.02] = -np.inf
            X[rs.randint(0, N, N // 10)] = X[rs.randint(0, N, N // 10)]
            assert_same(X, None)


def test_agrees_with_paretocount_on_large_populations():
    # Without infeasible rows the front is the rows that nothing dominates (count 0).
    for ObjV in [two_fronts(17000, 4), two_fronts(17000, 2), np.random.RandomState(3).rand(40000, 5)]:
        FitnV, frontIdx = paretosweep(ObjV)
        assert np.array_equal(frontIdx, paretocount(ObjV)[1])


@pytest.mark.parametrize("dtype", ["float64", "int32", "uint64", "float16", "complex64"])
def test_layouts_and_byte_orders_give_the_same_result(dtype):
    rs = np.random.RandomState(7)
    base = population(rs, 60, 3, dtype, "ties")
    LegV = (rs.rand(60, 1) < 0.9).astype(float)
    want = paretosweep_numpy(base, LegV.copy())
    for name, ObjV in layouts(base):
        for lname, L in layouts(LegV):
            got = paretosweep(ObjV, L.copy() if lname == "C" else L)
            assert np.array_equal(got[0], want[0]) and np.array_equal(got[1], want[1]), (name, lname)


def test_values_that_a_double_cannot_hold_compare_exactly():
    big = np.iinfo(np.int64).max
    assert_same(np.array([[big, big - 1], [big - 1, big], [big, big]], dtype=np.int64), None)
    assert_same(np.array([[2**64 - 1, 0], [2**64 - 2, 0], [3, 1]], dtype=np.uint64), None)
    eps = np.finfo(np.longdouble).eps
    ld = np.array([[1, 2, 0, 0], [1 + eps, 2, 0, 0], [1, 2 - eps, 0, 1], [2, 1, 1, 0]], dtype=np.longdouble)
    assert_same(ld, None)
    C = np.array([[1 + 1j, 2], [1 + 2j, 2], [0 + 5j, 3], [1 + 1j, 2]], dtype=np.complex128)
    assert_same(C, None)


@pytest.mark.parametrize("dtype", FLOAT_DTYPES)
def test_signed_zero_and_infinities(dtype):
    ObjV = np.array([[-0.0, 1], [0.0, 1], [-np.inf, np.inf], [np.inf, -np.inf], [1, 1], [np.inf, np.inf]], dtype=dtype)
    assert_same(ObjV, None)
    assert_same(np.vstack([ObjV] * 60), None)


def test_docstring_title():
    assert "该函数利用快速排序法构造种群的非支配集，返回新的个体适应度及非支配个体的索引" in paretosweep.__doc__
