"""rangespec: closed bounds from open ones (nextafter for real variables, the integer rounding
rules for integer ones), the argument forms, every error, and the differential test against
the NumPy transcription over dtypes and layouts."""

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts
from differential import assert_same_call
from transcriptions.setup_select import MESSAGES
from transcriptions.setup_select import rangespec as rangespec_numpy

from evolab.rangespec import rangespec

MSG = MESSAGES["rangespec"]
up, down = (lambda x: np.nextafter(x, np.inf)), (lambda x: np.nextafter(x, -np.inf))

# (lb, ub, lbin, ubin, integer) -> (lo, hi)
RULES = [
    ((0.0, 1.0, 1, 1, 0), (0.0, 1.0)),
    ((0.0, 1.0, 0, 1, 0), (5e-324, 1.0)),
    ((0.0, 1.0, 1, 0, 0), (0.0, down(1.0))),
    ((-2.5, 1e300, 0, 0, 0), (up(-2.5), down(1e300))),
    ((-np.inf, np.inf, 0, 0, 0), (-np.finfo(float).max, np.finfo(float).max)),
    ((-np.inf, np.inf, 1, 1, 0), (-np.inf, np.inf)),
    ((0.0, 5.0, 1, 1, 1), (0.0, 5.0)),
    ((0.0, 5.0, 0, 0, 1), (1.0, 4.0)),  # an excluded integer bound moves in by one
    ((0.5, 4.5, 1, 1, 1), (1.0, 4.0)),  # a fractional bound is rounded inward
    ((0.5, 4.5, 0, 0, 1), (1.0, 4.0)),  # ... and excluding it changes nothing more
    ((-1.5, -0.5, 1, 1, 1), (-1.0, -1.0)),
    ((-0.5, 0.5, 1, 1, 1), (-0.0, 0.0)),  # ceil(-0.5) is -0.0, as np.ceil gives
    ((3.0, 3.0, 1, 1, 1), (3.0, 3.0)),
    ((3.0, 3.0, 1, 1, 0), (3.0, 3.0)),
]


@pytest.mark.parametrize("args, want", RULES)
def test_rules(args, want):
    lb, ub, lbin, ubin, t = args
    got = rangespec([lb], [ub], [lbin], [ubin], [t])
    assert got.dtype == np.float64 and got.shape == (2, 1) and got.flags.c_contiguous
    assert got[:, 0].tolist() == list(want)
    assert np.array_equal(np.signbit(got[:, 0]), np.signbit(want))
    assert_same_call(rangespec, rangespec_numpy, ([lb], [ub], [lbin], [ubin], [t]))


def test_forms_of_the_arguments():
    want = rangespec(np.array([0, 1, 2]), np.array([3, 4, 5]))
    assert want.tolist() == [[0, 1, 2], [3, 4, 5]]
    for lb, ub in [([0, 1, 2], [3, 4, 5]), ((0, 1, 2), np.array([[3, 4, 5]])), (np.array([[0, 1, 2]]), [3, 4, 5])]:
        assert np.array_equal(rangespec(lb, ub), want)
    # scalars stand for every variable; all scalars make one variable
    assert rangespec(0, [1, 2, 3], 0, None, 1).tolist() == [[1, 1, 1], [1, 2, 3]]
    assert rangespec(0, 1).tolist() == [[0], [1]]
    assert rangespec([], []).shape == (2, 0)
    assert rangespec(0, 1, True, np.bool_(False)).tolist() == [[0], [np.nextafter(1, 0)]]


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
def test_same_as_transcription_over_dtypes_and_layouts(dtype):
    rs = np.random.RandomState(2)
    lb = (rs.randint(0, 50, (1, 13)) - 5).astype(dtype)
    ub = (lb.astype(float) + rs.randint(2, 40, (1, 13))).astype(dtype)
    lbin = rs.randint(0, 2, 13).astype(dtype)
    ubin = rs.randint(0, 2, (1, 13)).astype(dtype)
    types = rs.randint(0, 2, 13).astype(dtype)
    for _name, b in layouts(lb):
        assert_same_call(rangespec, rangespec_numpy, (b, ub, lbin, ubin, types))
        assert_same_call(rangespec, rangespec_numpy, (b[0] / 4 if dtype != "bool" else b[0], ub), {"varTypes": types})
    for _name, t in layouts(types):
        assert_same_call(rangespec, rangespec_numpy, (lb, ub, None, ubin, t))


def test_arguments_are_not_written():
    lb, ub = np.array([0.0, 1.0]), np.array([2.0, 3.0])
    lb.flags.writeable = ub.flags.writeable = False
    out = rangespec(lb, ub, [0, 0], [0, 0])
    assert not np.shares_memory(out, lb) and lb.tolist() == [0.0, 1.0]


ERRORS = [
    ("lb a matrix", (np.zeros((2, 2)), [1, 1]), MSG["lb"]),
    ("lb complex", ([1j], [1]), MSG["lb"]),
    ("lb of strings", (["a"], [1]), MSG["lb"]),
    ("lb ragged", ([[0], [0, 1]], [1]), MSG["lb"]),
    ("lb None", (None, [1]), MSG["lb"]),
    ("ub a column", ([0, 0], np.ones((2, 1))), MSG["ub"]),
    ("lbin of objects", ([0], [1], np.array([None])), MSG["lbin"]),
    ("ubin 3-d", ([0], [1], None, np.ones((1, 1, 1))), MSG["ubin"]),
    ("varTypes a string", ([0], [1], None, None, "int"), MSG["varTypes"]),
    ("lengths", ([0, 0], [1, 1, 1]), MSG["length"]),
    ("length of a flag", ([0, 0], [1, 1], [1, 1, 1]), MSG["length"]),
    ("NaN bound", ([0, np.nan], [1, 1]), MSG["nan"]),
    ("flag 2", ([0], [1], [2]), MSG["flags"]),
    ("flag 0.5", ([0], [1], None, [0.5]), MSG["flags"]),
    ("varType 2", ([0], [1], None, None, [2]), MSG["types"]),
    ("inverted", ([0, 2], [1, 1]), MSG["inverted"].format(1)),
    ("the first variable at fault", ([0, 2], [0, 1], [0, 1]), MSG["empty"].format(0)),
    ("real point excluded", ([1.0], [1.0], [0]), MSG["empty"].format(0)),
    ("adjacent floats both excluded", ([1.0], [np.nextafter(1.0, 2)], [0], [0]), MSG["empty"].format(0)),
    ("no integer inside", ([0.2], [0.8], None, None, [1]), MSG["empty"].format(0)),
    ("integers 0, 1 both excluded", ([0], [1], [0], [0], [1]), MSG["empty"].format(0)),
]


@pytest.mark.parametrize("args, text", [pytest.param(a, t, id=i) for i, a, t in ERRORS])
def test_errors(args, text):
    for fn in (rangespec, rangespec_numpy):
        with pytest.raises(RuntimeError) as info:
            fn(*args)
        assert str(info.value) == text
