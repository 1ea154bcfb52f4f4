"""digitdecode: binary, Gray and base-b segments (the first gene the most significant) scaled
linearly into FieldDR, mixed bases, every error, and the differential test against the NumPy
transcription over dtypes and layouts."""

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts
from differential import assert_same_call
from transcriptions.setup_select import MESSAGES
from transcriptions.setup_select import digitdecode as digitdecode_numpy

from evolab.digitdecode import digitdecode
from evolab.locusvec import locusvec

MSG = MESSAGES["digitdecode"]


def gray_of(n, bits):
    g = n ^ (n >> 1)
    return [(g >> (bits - 1 - k)) & 1 for k in range(bits)]


def test_binary_segments_most_significant_first():
    Chrom = np.array([[0, 0, 0, 1, 1, 1], [0, 0, 1, 1, 0, 0], [1, 0, 1, 0, 1, 1]])
    FieldDR = np.array([[0, -7], [7, 0]])
    Phen = digitdecode(Chrom, [3, 3], FieldDR)
    assert Phen.dtype == np.float64 and Phen.shape == (3, 2)
    assert Phen.tolist() == [[0, 0], [1, -3], [5, -4]]


def test_every_gray_code_decodes_to_its_integer():
    bits = 5
    Chrom = np.array([gray_of(n, bits) for n in range(2**bits)])
    Phen = digitdecode(Chrom, bits, np.array([[0], [2**bits - 1]]), None, True)
    assert Phen[:, 0].tolist() == list(range(2**bits))


def test_base_b_and_mixed_bases():
    # base 3, two digits: n = 3 d0 + d1, top 8; mixed bases (4, 2): n = 2 d0 + d1, top 7
    Chrom = np.array([[2, 1, 3, 1], [0, 0, 0, 0], [2, 2, 3, 1]])
    BaseV = np.array([[3, 3, 4, 2]])
    Phen = digitdecode(Chrom, [2, 2], np.array([[0, 0], [8, 14]]), BaseV)
    assert Phen.tolist() == [[7, 14], [0, 0], [8, 14]]
    assert digitdecode(np.array([[9, 9]]), 2, np.array([[0], [99]]), 10).tolist() == [[99]]
    # a base vector from locusvec: two base-8 digits, n = 8 d0 + d1, top 63
    assert digitdecode(np.array([[7, 0]]), 2, np.array([[0], [63]]), locusvec(2, 8)).tolist() == [[56]]


def test_scaling_reaches_both_bounds_exactly():
    F = np.array([[0.1], [0.3]])
    Phen = digitdecode(np.array([[0] * 10, [1] * 10]), 10, F)
    assert Phen[:, 0].tolist() == [0.1, 0.3]


def test_long_segments_follow_float64_horner():
    rs = np.random.RandomState(0)
    Chrom = rs.randint(0, 2, (50, 130))
    F = np.array([[-1.0, 0.0], [1.0, 1e-3]])
    got, _ = assert_same_call(digitdecode, digitdecode_numpy, (Chrom, [64, 66], F))
    assert np.all(got >= F[0]) and np.all(got <= F[1])


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
def test_same_as_transcription_over_dtypes_and_layouts(dtype):
    rs = np.random.RandomState(4)
    Chrom = rs.randint(0, 2, (23, 12)).astype(dtype)
    F = np.array([[0, -5, 10], [1, 5, 100]]).astype(
        dtype if dtype not in ("bool", "uint8", "uint16", "uint32", "uint64") else "int16"
    )
    for _name, c in layouts(Chrom):
        assert_same_call(digitdecode, digitdecode_numpy, (c, [4, 3, 5], F))
        assert_same_call(digitdecode, digitdecode_numpy, (c, 4, F), {"Gray": True})
    for _name, f in layouts(F):
        assert_same_call(
            digitdecode,
            digitdecode_numpy,
            (Chrom, np.array([[6, 3, 3]]), f, np.full(12, 2, dtype=dtype if dtype != "bool" else "int8")),
        )
    if dtype != "bool":
        C3 = rs.randint(0, 3, (9, 6)).astype(dtype)
        assert_same_call(digitdecode, digitdecode_numpy, (C3, 2, F, 3))


ERRORS = [
    ("Chrom 1-d", (np.zeros(4), 4, np.array([[0], [1]])), MSG["chrom"]),
    ("Chrom complex", (np.zeros((1, 4), dtype=complex), 4, np.array([[0], [1]])), MSG["chrom"]),
    ("SegLen zero", (np.zeros((1, 4)), [4, 0], np.zeros((2, 2))), MSG["seglen"]),
    ("SegLen fractional", (np.zeros((1, 4)), 2.5, np.zeros((2, 2))), MSG["seglen"]),
    ("SegLen a bool", (np.zeros((1, 4)), True, np.zeros((2, 4))), MSG["seglen"]),
    ("SegLen a matrix", (np.zeros((1, 4)), np.ones((2, 2)), np.zeros((2, 2))), MSG["seglen"]),
    ("FieldDR of 3 rows", (np.zeros((1, 4)), 2, np.zeros((3, 2))), MSG["fielddr"]),
    ("FieldDR a list of strings", (np.zeros((1, 4)), 2, [["a"], ["b"]]), MSG["fielddr"]),
    ("variables disagree", (np.zeros((1, 4)), [2, 2], np.zeros((2, 3))), MSG["nvar"]),
    ("segments too short", (np.zeros((1, 4)), [2, 1], np.zeros((2, 2))), MSG["lind"]),
    ("one length too long", (np.zeros((1, 4)), 3, np.zeros((2, 2))), MSG["lind"]),
    ("bounds inverted", (np.zeros((1, 4)), 2, np.array([[0, 1], [1, 0]])), MSG["bounds"]),
    ("bounds infinite", (np.zeros((1, 4)), 2, np.array([[0, 0], [1, np.inf]])), MSG["bounds"]),
    ("bounds too far apart", (np.zeros((1, 4)), 2, np.array([[0, -1e308], [1, 1e308]])), MSG["bounds"]),
    ("segment beyond float64", (np.zeros((1, 1100)), [1, 1099], np.zeros((2, 2))), MSG["long"].format(1)),
    ("BaseV of 1", (np.zeros((1, 4)), 2, np.zeros((2, 2)), 1), MSG["basev"]),
    ("BaseV too short", (np.zeros((1, 4)), 2, np.zeros((2, 2)), [2, 2]), MSG["basev"]),
    ("BaseV fractional", (np.zeros((1, 4)), 2, np.zeros((2, 2)), [2, 2, 2.5, 2]), MSG["basev"]),
    ("Gray with base 3", (np.zeros((1, 4)), 2, np.zeros((2, 2)), [2, 2, 3, 2], True), MSG["gray"]),
    ("gene at its base", (np.array([[0, 2, 0, 0]]), 2, np.zeros((2, 2))), MSG["gene"]),
    ("gene negative", (np.array([[0, -1, 0, 0]]), 2, np.zeros((2, 2))), MSG["gene"]),
    ("gene fractional", (np.array([[0, 0.5, 0, 0]]), 2, np.zeros((2, 2))), MSG["gene"]),
    ("gene NaN", (np.array([[0, np.nan, 0, 0]]), 2, np.zeros((2, 2))), MSG["gene"]),
]


@pytest.mark.parametrize("args, text", [pytest.param(a, t, id=i) for i, a, t in ERRORS])
def test_errors(args, text):
    for fn in (digitdecode, digitdecode_numpy):
        with pytest.raises(RuntimeError) as info:
            fn(*args)
        assert str(info.value) == text


def test_empty_population_and_draws():
    state = np.random.get_state()
    assert digitdecode(np.zeros((0, 4)), 2, np.zeros((2, 2))).shape == (0, 2)
    assert np.array_equal(np.random.get_state()[1], state[1])
