"""What paretocount, paretosweep and paretolayers share: the dtype and LegV tests in their order,
NaN rows written to zero in the caller's LegV, empty populations, untouched arguments, layouts and
byte orders, and values that a double cannot hold. Every case runs on the three operators and
against each one's NumPy transcription."""

import numpy as np
import pytest
from conftest import FLOAT_DTYPES, layouts
from fronts_data import population
from transcriptions.pareto import paretocount as paretocount_numpy
from transcriptions.sorting import paretolayers as paretolayers_numpy
from transcriptions.sorting import paretosweep as paretosweep_numpy

from evolab.paretocount import paretocount
from evolab.paretolayers import paretolayers
from evolab.paretosweep import paretosweep

AxisError = np.exceptions.AxisError if hasattr(np, "exceptions") else np.AxisError

# name: (operator, transcription); paretolayers takes needLevel between ObjV and LegV.
OPERATORS = {
    "paretocount": (paretocount, paretocount_numpy),
    "paretosweep": (paretosweep, paretosweep_numpy),
    "paretolayers": (paretolayers, paretolayers_numpy),
}
NAMES = list(OPERATORS)


def run(name, ObjV, LegV=None, needLevel=None, numpy=False):
    f = OPERATORS[name][1 if numpy else 0]
    return f(ObjV, needLevel, LegV) if name == "paretolayers" else f(ObjV, LegV)


def dtype_text(name):
    return f"error in {name}: The dtype of ObjV must not be object. (ObjV的元素不能为大数的object类型)"


def legv_text(name):
    return f"error in {name}: LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)"


def col(*values):
    return np.array(values, dtype=float).reshape(-1, 1)


def assert_same(name, ObjV, LegV=None, needLevel=None):
    L1 = None if LegV is None else LegV.copy()
    L2 = None if LegV is None else LegV.copy()
    got = run(name, ObjV, L1, needLevel)
    want = run(name, ObjV, L2, needLevel, numpy=True)
    assert type(got) is list and len(got) == len(want) == 2
    for g, w in zip(got, want):
        assert g.dtype == w.dtype and g.shape == w.shape and np.array_equal(g, w)
    if LegV is not None:
        assert np.array_equal(L1, L2, equal_nan=True) and L1.dtype == L2.dtype


@pytest.mark.parametrize("name", NAMES)
def test_results_are_new_arrays_and_nothing_is_drawn_or_changed(name, untouched):
    ObjV = np.array([[1.0, 2.0], [2.0, 1.0], [2.0, 2.0]])
    LegV = col(1, 1, 1)
    untouched(ObjV, LegV)
    state = np.random.get_state()
    r = run(name, ObjV, LegV)
    assert type(r) is list and len(r) == 2
    assert all(not np.shares_memory(a, ObjV) and not np.shares_memory(a, LegV) for a in r)
    assert all(np.array_equal(a, b) for a, b in zip(np.random.get_state(), state))


# the operator's results for an empty population: (shape, dtype) of each
EMPTY = {
    "paretocount": [((0, 1), np.float64), ((0,), np.intp)],
    "paretosweep": [((0, 1), np.float64), ((0,), np.intp)],
    "paretolayers": [((0, 1), np.float64), ((0, 1), np.float64)],
}


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize(
    "ObjV, LegV", [(np.zeros((0, 2)), None), (np.zeros((0, 3)), np.ones((0, 1))), (np.zeros(0), None)]
)
def test_empty_population_returns_empty_results(name, ObjV, LegV):
    for needLevel in (None, 0, 3) if name == "paretolayers" else (None,):
        got = run(name, ObjV, LegV, needLevel)
        assert [(a.shape, a.dtype) for a in got] == EMPTY[name]
        assert_same(name, ObjV, LegV, needLevel)


# the second result for the rows below, whose NaN rows 0 and 2 become infeasible (paretocount's
# frontIdx counts only dominators among the feasible rows, so it names every row here)
NAN_ROWS = {"paretocount": [0, 1, 2, 3], "paretosweep": [1, 3], "paretolayers": [[2], [1], [2], [1]]}


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("legv_dtype", [np.int32, np.int16, np.float64])
def test_nan_rows_are_written_to_zero_in_the_callers_legv(name, legv_dtype):
    ObjV = np.array([[1.0, np.nan], [2.0, 2.0], [np.nan, np.nan], [0.5, 3.0]])
    LegV = np.array([[1], [1], [7], [1]], dtype=legv_dtype)
    expected = run(name, ObjV, LegV.copy(), numpy=True)
    got = run(name, ObjV, LegV)
    assert LegV.tolist() == [[0], [1], [0], [1]] and LegV.dtype == legv_dtype
    assert got[1].tolist() == NAN_ROWS[name]
    assert all(np.array_equal(g, w) for g, w in zip(got, expected))


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("value", [2, -1, np.nan, np.inf, True])
def test_any_nonzero_legv_entry_is_feasible(name, value):
    assert_same(name, np.array([[1.0, 1.0], [2.0, 2.0]]), np.array([[value], [1]]))


@pytest.mark.parametrize("name", NAMES)
def test_read_only_legv_gets_numpys_error_even_without_nan(name):
    LegV = np.ones((2, 1))
    LegV.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        run(name, np.array([[1.0, 2.0], [2.0, 1.0]]), LegV)


# (ObjV, LegV, error, text): text a function of the operator's name, or None where the text is
# NumPy's or the interpreter's own
SCREENING_ERRORS = [
    (np.zeros((2, 2), dtype=object), None, RuntimeError, dtype_text),
    (np.array([[1, 2]], dtype=object), np.ones((3, 3)), RuntimeError, dtype_text),  # the dtype test first
    (np.zeros((3, 2)), np.ones((3, 2)), RuntimeError, legv_text),
    (np.zeros((3, 2)), np.ones((4, 1)), RuntimeError, legv_text),
    (np.zeros((3, 2)), np.matrix(np.ones((3, 1))), RuntimeError, legv_text),
    (np.zeros((3, 2)), [[1], [1], [1]], RuntimeError, legv_text),
    (np.zeros((3, 2)), np.ones(3), IndexError, lambda name: "tuple index out of range"),
    (np.zeros((3, 2)), np.ones(()), IndexError, lambda name: "tuple index out of range"),
    ([[1.0, 2.0]], None, AttributeError, None),
    (np.array(1.0), None, IndexError, lambda name: "tuple index out of range"),
    (np.array([1.0, 2.0]), None, AxisError, lambda name: "axis 1 is out of bounds for array of dimension 1"),
    (np.array([1.0, np.nan]), col(1, 1), AxisError, lambda name: "axis 1 is out of bounds for array of dimension 1"),
]


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("ObjV, LegV, error, text", SCREENING_ERRORS)
def test_screening_errors(name, ObjV, LegV, error, text):
    with pytest.raises(error) as info:
        run(name, ObjV, LegV)
    if text is not None:
        assert str(info.value) == text(name)
    with pytest.raises(error):
        run(name, ObjV, LegV, numpy=True)


@pytest.mark.parametrize("name", NAMES)
def test_one_dimensional_objv_writes_legv_before_failing(name):
    LegV = np.ones((3, 1))
    with pytest.raises(AxisError):
        run(name, np.array([1.0, np.nan, 2.0]), LegV)
    assert LegV.ravel().tolist() == [1, 0, 1]


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("dtype", ["float64", "int32", "uint64", "float16", "complex64"])
def test_layouts_and_byte_orders_give_the_same_result(name, dtype):
    rs = np.random.RandomState(7)
    base = population(rs, 60, 3, dtype, "ties")
    LegV = (rs.rand(60, 1) < 0.9).astype(float)
    with np.errstate(invalid="ignore"):  # paretocount compares NaN rows too: complex NaN warns, as in NumPy
        want = run(name, base, LegV.copy(), 100, numpy=True)
        for oname, ObjV in layouts(base):
            for lname, L in layouts(LegV):
                got = run(name, ObjV, L.copy() if lname == "C" else L, 100)
                assert all(np.array_equal(g, w) for g, w in zip(got, want)), (oname, lname)


@pytest.mark.parametrize("name", NAMES)
def test_values_that_a_double_cannot_hold_compare_exactly(name):
    big = np.iinfo(np.int64).max
    assert_same(name, np.array([[big, big - 1], [big - 1, big], [big, big], [big - 1, big - 1]], dtype=np.int64))
    assert_same(name, np.array([[2**64 - 1, 0], [2**64 - 2, 0], [3, 1]], dtype=np.uint64))
    eps = np.finfo(np.longdouble).eps
    ld = np.array([[1, 2, 0, 0], [1 + eps, 2, 0, 0], [1, 2 - eps, 0, 1], [2, 1, 1, 0]], dtype=np.longdouble)
    assert_same(name, ld)
    assert_same(name, np.array([[1, 2], [2, 1], [2, 2]], dtype=np.longdouble) + np.longdouble(1e-19))
    C = np.array([[1 + 1j, 2], [1 + 2j, 2], [0 + 5j, 3], [1 + 1j, 2]], dtype=np.complex128)
    assert_same(name, C)


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("dtype", FLOAT_DTYPES)
def test_signed_zero_and_infinities(name, dtype):
    ObjV = np.array([[-0.0, 1], [0.0, 1], [-np.inf, np.inf], [np.inf, -np.inf], [1, 1], [np.inf, np.inf]], dtype=dtype)
    assert_same(name, ObjV, needLevel=10)
    assert_same(name, np.vstack([ObjV] * 60), needLevel=10)
