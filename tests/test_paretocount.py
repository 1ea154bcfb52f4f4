"""paretocount: behaviours, errors, and agreement with the NumPy transcription."""
import numpy as np
import pytest
from conftest import FLOAT_DTYPES, NUMERIC_DTYPES, layouts
from transcriptions.pareto import paretocount as paretocount_numpy

from evolab.paretocount import paretocount

DTYPE_MSG = "error in paretocount: The dtype of ObjV must not be object. (ObjV的元素不能为大数的object类型)"
LEGV_MSG = "error in paretocount: LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)"


def col(*values):
    return np.array(values, dtype=float).reshape(-1, 1)


@pytest.mark.parametrize(
    "ObjV, LegV, fitness, front",
    [
        ([[1, 2], [2, 1], [2, 2]], None, [3, 3, 1], [0, 1]),
        ([[1, 2], [2, 1], [3, 0]], None, [3, 3, 3], [0, 1, 2]),  # mutually non-dominated
        ([[5, 5]], None, [1], [0]),
        ([[5, 5]], col(0), [0.1], [0]),
        ([[1, 1], [2, 2], [3, 3]], col(0, 0, 0), [0.1, 0.1, 0.1], [0, 1, 2]),  # all infeasible
        # an infeasible row dominating feasible rows does not count; it is still in the front
        ([[0, 0], [1, 2], [2, 1]], col(0, 1, 1), [0.1, 2, 2], [0, 1, 2]),
        ([[2, 2], [2, 2], [3, 3]], None, [3, 3, 1], [0, 1]),  # equal rows do not count
        ([[1, 2], [np.nan, 0], [2, 2]], None, [2, 0.1, 1], [0, 1]),  # NaN row: infeasible, in the front
        ([[3], [1], [2], [1]], None, [1, 4, 4 / 3, 4], [1, 3]),  # one objective
        (np.zeros((3, 0)), None, [3, 3, 3], [0, 1, 2]),  # no objective
    ],
)
def test_examples(ObjV, LegV, fitness, front):
    FitnV, frontIdx = paretocount(np.array(ObjV, dtype=float), LegV)
    assert FitnV.dtype == np.float64 and FitnV.shape == (len(fitness), 1)
    assert np.array_equal(FitnV, np.array(fitness).reshape(-1, 1))
    assert frontIdx.dtype == np.intp and frontIdx.tolist() == front


def test_result_is_a_list_of_new_arrays():
    ObjV = np.array([[1.0, 2.0], [2.0, 1.0]])
    before = ObjV.copy()
    r = paretocount(ObjV)
    assert type(r) is list and len(r) == 2
    assert np.array_equal(ObjV, before)


def test_empty_population_returns_empty_results():
    for ObjV, LegV in [(np.zeros((0, 2)), None), (np.zeros((0, 3)), np.ones((0, 1))), (np.zeros(0), None)]:
        FitnV, frontIdx = paretocount(ObjV, LegV)
        assert FitnV.shape == (0, 1) and FitnV.dtype == np.float64
        assert frontIdx.shape == (0,) and frontIdx.dtype == np.intp


def test_nan_rows_are_written_to_zero_in_the_callers_legv():
    ObjV = np.array([[1.0, np.nan], [2.0, 2.0], [np.nan, np.nan], [0.5, 3.0]])
    LegV = np.array([[1], [1], [7], [1]], dtype=np.int32)
    paretocount(ObjV, LegV)
    assert LegV.tolist() == [[0], [1], [0], [1]] and LegV.dtype == np.int32


@pytest.mark.parametrize("value", [2, -1, np.nan, np.inf, True])
def test_any_nonzero_legv_entry_is_feasible(value):
    ObjV = np.array([[1.0, 1.0], [2.0, 2.0]])
    LegV = np.array([[value], [1]])
    FitnV, _ = paretocount(ObjV, LegV)
    assert FitnV.ravel().tolist() == [2.0, 1.0]


def test_read_only_legv_gets_numpys_error_even_without_nan():
    LegV = np.ones((2, 1))
    LegV.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        paretocount(np.array([[1.0, 2.0], [2.0, 1.0]]), LegV)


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
        (np.zeros((3, 2)), np.ones(()), IndexError, "tuple index out of range"),
        ([[1.0, 2.0]], None, AttributeError, None),
        (np.array(1.0), None, IndexError, "tuple index out of range"),
        (np.array([1.0, 2.0]), None, np.exceptions.AxisError if hasattr(np, "exceptions") else np.AxisError, None),
    ],
)
def test_errors(ObjV, LegV, error, text):
    with pytest.raises(error) as info:
        paretocount(ObjV, LegV)
    if text is not None:
        assert str(info.value) == text
    with pytest.raises(error):
        paretocount_numpy(ObjV, LegV)


def test_one_dimensional_objv_writes_legv_before_failing():
    LegV = np.ones((3, 1))
    with pytest.raises(Exception):
        paretocount(np.array([1.0, np.nan, 2.0]), LegV)
    assert LegV.ravel().tolist() == [1, 0, 1]


def random_population(rs, N, M, dtype, ties):
    if np.dtype(dtype) == np.bool_:
        X = rs.rand(N, M) < 0.5
    elif ties:
        X = rs.randint(0, 4, size=(N, M))
    else:
        X = rs.randint(0, 1000, size=(N, M)) if np.dtype(dtype).kind in "iub" else rs.rand(N, M)
    X = X.astype(dtype)
    if np.dtype(dtype).kind == "f" and N:
        X[rs.rand(N, M) < 0.05] = np.nan
    return X


def assert_same(ObjV, LegV):
    L1 = None if LegV is None else LegV.copy()
    L2 = None if LegV is None else LegV.copy()
    got = paretocount(ObjV, L1)
    want = paretocount_numpy(ObjV, L2)
    assert got[0].dtype == want[0].dtype and got[1].dtype == want[1].dtype
    assert np.array_equal(got[0], want[0]) and np.array_equal(got[1], want[1])
    if LegV is not None:
        assert np.array_equal(L1, L2, equal_nan=True)


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
@pytest.mark.parametrize("M", [1, 2, 3, 5])
def test_matches_transcription_on_generated_populations(dtype, M):
    rs = np.random.RandomState(abs(hash((dtype, M))) % 2**31)
    for trial in range(12):
        N = int(rs.choice([0, 1, 2, 3, 7, 40, 150]))
        ObjV = random_population(rs, N, M, dtype, ties=trial % 2 == 0)
        LegV = None
        if trial % 3:
            LegV = (rs.rand(N, 1) < 0.8).astype(rs.choice(["float64", "int8", "bool", "float32"]))
        assert_same(ObjV, LegV)


@pytest.mark.parametrize("dtype", ["float64", "int32", "uint64", "float16"])
def test_layouts_and_byte_orders_give_the_same_result(dtype):
    rs = np.random.RandomState(7)
    base = random_population(rs, 60, 3, dtype, ties=True)
    LegV = (rs.rand(60, 1) < 0.9).astype(float)
    want = paretocount_numpy(base, LegV.copy())
    for name, ObjV in layouts(base):
        for lname, L in layouts(LegV):
            got = paretocount(ObjV, L.copy() if lname == "C" else L)
            assert np.array_equal(got[0], want[0]) and np.array_equal(got[1], want[1]), (name, lname)


def test_integer_extremes_compare_exactly():
    big = np.iinfo(np.int64).max
    ObjV = np.array([[big, big - 1], [big - 1, big], [big, big]], dtype=np.int64)
    assert_same(ObjV, None)  # float64 would merge these values
    U = np.array([[2**64 - 1, 0], [2**64 - 2, 0]], dtype=np.uint64)
    assert_same(U, None)


def test_long_double_and_complex_objectives():
    ld = np.array([[1, 2], [2, 1], [2, 2]], dtype=np.longdouble) + np.longdouble(1e-19)
    assert_same(ld, None)
    C = np.array([[1 + 1j, 2], [1 + 2j, 2], [0 + 5j, 3]], dtype=np.complex128)
    assert_same(C, None)


@pytest.mark.parametrize("dtype", FLOAT_DTYPES)
def test_signed_zero_and_infinities(dtype):
    ObjV = np.array([[-0.0, 1], [0.0, 1], [-np.inf, np.inf], [np.inf, -np.inf], [1, 1]], dtype=dtype)
    assert_same(ObjV, None)


@pytest.mark.parametrize("M", [3, 4, 8])
@pytest.mark.parametrize("ties", [False, True])
def test_large_populations_match_transcription(M, ties):
    # large enough for the chunked counting to have whole chunks below a row
    rs = np.random.RandomState(M * 2 + ties)
    ObjV = random_population(rs, 1300, M, "float64", ties=ties)
    LegV = (rs.rand(1300, 1) < 0.9).astype(float)
    assert_same(ObjV, LegV)
