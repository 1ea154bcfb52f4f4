"""locusvec: the documented examples and errors as a table, and generated arguments against
the NumPy transcription (results, dtypes, errors and warnings)."""

import warnings

import numpy as np
import pytest
from conftest import layouts
from transcriptions import locusvec as ref

from evolab.locusvec import locusvec

A = np.array


class Subclass(np.ndarray):
    pass


# (arguments, expected int64 rows) -- each also checked against the transcription
RESULTS = [
    ((3,), [[2, 2, 2]]),
    ((0,), np.zeros((1, 0), dtype=np.int64)),
    ((4, 5), [[5, 5, 5, 5]]),
    ((4, A([[2, 3, 4, 5]])), [[2, 3, 4, 5]]),
    ((A([[1, 3]]), A([[8, 6]])), [[8, 6, 6, 6]]),
    ((A([[1, 3]]), 8), [[8, 8, 8, 8]]),
    ((A([[2, 0, 1]]), A([[3, 4, 5]])), [[3, 3, 5]]),
    ((A([[2, -3, 1]]), A([[3, 4, 5]])), [[3, 3, 5]]),
    ((A([[2.7]]), A([[3]])), [[3, 3]]),
    ((A([[-0.5, 1.9]]), A([[3, 4]])), [[4]]),
    ((A([[1, 2], [5, 7]]), A([[3, 4], [9, 9]])), [[3, 4, 4]]),  # only row 0 gives genes
    ((A([[1, 1]]), A([[3.9, -2.9]])), [[3, -2]]),  # float bases truncated
    ((0, 7), np.zeros((1, 0), dtype=np.int64)),
    ((A([[0, 0]]), A([[1, 2]])), np.zeros((1, 0), dtype=np.int64)),
    ((A([[True, False, True]]), A([[2, 3, 4]])), [[2, 4]]),
    ((A([[1, 2]], dtype=np.uint8), A([[7, 9]], dtype=np.float16)), [[7, 9, 9]]),
    ((A([[1, 2]], dtype=object), A([[3, 4]])), [[3, 4, 4]]),
    ((A([[1, 1]]), A([[2, 3]], dtype=object)), [[2, 3]]),
    ((A([[2]]), A([[1 + 0j]])), None),  # complex base: NumPy's ComplexWarning
    ((A([[1, 1]]), A([[3.5, np.nan]])), None),  # NaN base: NumPy's cast warning
    ((2, 2**60), None),  # an int base goes through float64 first
    ((2, -(2**53)), [[-(2**53)] * 2]),
]

M = ref
ERRORS = [
    ((), RuntimeError, M.MSG_COUNT),
    ((1, 2, 3), RuntimeError, M.MSG_COUNT),
    ((True,), RuntimeError, M.MSG_LIND),
    ((3.0,), RuntimeError, M.MSG_LIND),
    ((np.int64(3),), RuntimeError, M.MSG_LIND),
    ((A([[1, 2]]),), RuntimeError, M.MSG_LIND),
    ((4, A([[2, 3]])), RuntimeError, M.MSG_DIMS),
    ((A([[1, 2]]), A([[2, 3, 4]])), RuntimeError, M.MSG_DIMS),
    ((A([[1.0, np.nan]]), A([[2, 3]])), RuntimeError, M.MSG_DIMS),
    ((A([[np.inf, -np.inf]]), A([[2, 3]])), RuntimeWarning, "invalid value encountered in reduce"),
    (([[1, 3]], A([[8, 6]])), RuntimeError, M.MSG_FIRST),
    ((1.0, 2), RuntimeError, M.MSG_FIRST),
    ((True, 2), RuntimeError, M.MSG_FIRST),
    ((A([[1, 2]]).view(Subclass), A([[1, 2]])), RuntimeError, M.MSG_FIRST),
    ((-1,), ValueError, "negative dimensions are not allowed"),
    ((-1, 2), ValueError, "negative dimensions are not allowed"),
    ((A([1, 2]), 2), IndexError, "tuple index out of range"),
    ((A([[1, 2]]), A([1, 2])), IndexError, "tuple index out of range"),
    ((A([[1, 2]]), [[1, 2]]), AttributeError, "'list' object has no attribute 'shape'"),
    ((A([[1, 2]]), 2.0), AttributeError, "'float' object has no attribute 'shape'"),
    ((A([[np.inf]]), 2), OverflowError, "cannot convert float infinity to integer"),
    ((np.zeros((0, 2)), A([[1, 2]])), IndexError, None),
]


def outcome(f, args):
    """('ok', dtype, shape, values) or ('error', type, text), warnings raised as errors."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        try:
            r = f(*args)
        except Exception as e:  # noqa: BLE001 - the very exception is compared
            return ("error", type(e), str(e))
    return ("ok", r.dtype, r.shape, r.tolist())


@pytest.mark.parametrize("args, expected", RESULTS)
def test_results(args, expected):
    ours = outcome(locusvec, args)
    assert ours == outcome(ref.locusvec, args)
    if expected is not None:
        expected = np.asarray(expected)
        assert ours == ("ok", np.dtype(np.int64), expected.shape, expected.tolist())


@pytest.mark.parametrize("args, exc, text", ERRORS)
def test_errors(args, exc, text):
    ours = outcome(locusvec, args)
    assert ours == outcome(ref.locusvec, args)
    assert ours[:2] == ("error", exc)
    if text is not None:
        assert ours[2] == text


def test_result_is_new_and_arguments_untouched():
    SegLen, Base = A([[1, 2]]), A([[5, 6]], dtype=np.int64)
    SegLen.flags.writeable = Base.flags.writeable = False
    out = locusvec(SegLen, Base)
    assert type(out) is np.ndarray and not np.shares_memory(out, Base)
    assert SegLen.tolist() == [[1, 2]] and Base.tolist() == [[5, 6]]


@pytest.mark.parametrize(
    "seg_dtype", ["bool", "int8", "uint16", "int64", "uint64", "float16", "float32", "float64", "longdouble"]
)
def test_generated_against_transcription(seg_dtype):
    rng = np.random.RandomState(len(seg_dtype))
    for trial in range(12):
        S = rng.randint(0, 5)
        SegLen = (rng.rand(rng.randint(1, 3), S) * 4 - 0.5).astype(seg_dtype)
        base_dtype = ["int16", "uint8", "float64", "float32", "longdouble", "bool", "int64"][trial % 7]
        Base = (rng.rand(rng.randint(1, 3), S + (trial == 5)) * 9).astype(base_dtype)
        for _, s in layouts(SegLen):
            for _, b in layouts(Base):
                assert outcome(locusvec, (s, b)) == outcome(ref.locusvec, (s, b))
        assert outcome(locusvec, (SegLen, 3)) == outcome(ref.locusvec, (SegLen, 3))
        assert outcome(locusvec, (S, Base)) == outcome(ref.locusvec, (S, Base))
