"""multicross: hand-checked crossovers under scripted uniforms, the reduced-surrogate property,
dtypes and layouts against the NumPy transcription, the errors, and the draws it makes."""

import inspect
import os
import re
import subprocess
import sys
import types

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts
from transcriptions import crossover as ref

import multicross as multicross_module
from multicross import multicross

COMPLEX_DTYPES = ["complex64", "complex128", "clongdouble"]


class Scripted:
    """Stands in for np.random.rand: returns the scripted arrays in order and records shapes."""

    def __init__(self, *arrays):
        self.arrays = [np.array(a, dtype=float) for a in arrays]
        self.shapes = []

    def __call__(self, *shape):
        self.shapes.append(shape)
        out = self.arrays.pop(0)
        assert out.shape == shape, (out.shape, shape)
        return out


def run_scripted(monkeypatch, OldChrom, u_cross, u_more, *args):
    fake = Scripted(u_cross, u_more)
    monkeypatch.setattr(np.random, "rand", fake)
    return multicross(np.array(OldChrom), *args), fake


A = [0, 1, 2, 3, 4, 5]
B = [10, 11, 12, 13, 14, 15]
S1 = [1, 2, 3, 4, 5, 6]  # differs from S2 at positions 1, 3 and 5 only
S2 = [1, 9, 3, 9, 5, 9]

# (parents, u_more row, Npt, SurrogateFlag, expected children)
HAND_CASES = [
    # single point: 5 gaps, pick(0.5, 5) = 2 -> cut before position 3
    pytest.param([A, B], [0.5], 1, 0, [[0, 1, 2, 13, 14, 15], [10, 11, 12, 3, 4, 5]], id="one-point"),
    # two points: gaps 0 and then 1 + pick(0.75, 4) = 4 -> cuts before 1 and 5
    pytest.param([A, B], [0.0, 0.75], 2, 0, [[0, 11, 12, 13, 14, 5], [10, 1, 2, 3, 4, 15]], id="two-point"),
    # more points than gaps: every gap is cut, the genes alternate
    pytest.param([A, B], [0.1] * 5, 9, 0, [[0, 11, 2, 13, 4, 15], [10, 1, 12, 3, 14, 5]], id="all-gaps"),
    # shuffle: c = 1 + pick(0.9, 5) = 5, t = min(5, 1) = 1; step 0 swaps entries 0 and pick(0.5, 6) = 3
    pytest.param([A, B], [0.9, 0.5, 0, 0], 0, 0, [[0, 1, 2, 13, 4, 5], [10, 11, 12, 3, 14, 15]], id="shuffle"),
    # shuffle, t = min(3, 3) = 3: steps swap 0<->5, 1<->1, 2<->2 -> positions 5, 1, 2
    pytest.param(
        [A, B], [0.5, 0.99, 0.0, 0.0], 0, 0, [[0, 11, 12, 3, 4, 15], [10, 1, 2, 13, 14, 5]], id="shuffle-half"
    ),
    # surrogate single point: eligible 1, 3, 5; gap pick(0.6, 2) = 1 -> cut before position 5
    pytest.param([S1, S2], [0.6], 1, 1, [[1, 2, 3, 4, 5, 9], [1, 9, 3, 9, 5, 6]], id="surrogate-one-point"),
    # gap 0 -> cut before position 3; genes 3 to 5 exchanged (position 4 is equal anyway)
    pytest.param([S1, S2], [0.0], 1, 1, [[1, 2, 3, 9, 5, 9], [1, 9, 3, 4, 5, 6]], id="surrogate-first-gap"),
    # surrogate two points: both gaps -> cuts before 3 and 5, genes 3 and 4 exchanged
    pytest.param([S1, S2], [0.0, 0.0], 2, 1, [[1, 2, 3, 9, 5, 6], [1, 9, 3, 4, 5, 9]], id="surrogate-two-point"),
    # surrogate shuffle: c = 1, t = 1; step 0 swaps entry 0 with entry pick(0.99, 3) = 2 -> position 5
    pytest.param(
        [S1, S2], [0.0, 0.99, 0.0, 0.0], 0, 1, [[1, 2, 3, 4, 5, 9], [1, 9, 3, 9, 5, 6]], id="surrogate-shuffle"
    ),
    # parents differing in one position only: nothing to cut, copied
    pytest.param([S1, [1, 2, 3, 4, 5, 0]], [0.5], 1, 1, [S1, [1, 2, 3, 4, 5, 0]], id="surrogate-one-difference"),
    pytest.param([S1, S1], [0.5, 0.5, 0.5, 0.5], 0, 1, [S1, S1], id="surrogate-equal-parents"),
]


@pytest.mark.parametrize("parents, v, Npt, flag, expected", HAND_CASES)
def test_hand_checked_crossovers(monkeypatch, parents, v, Npt, flag, expected):
    new, fake = run_scripted(monkeypatch, parents, [0.0], [v], 1.0, Npt, flag)
    assert new.tolist() == expected
    assert fake.shapes == [(1,), (1, len(v))]


def test_pairs_cross_with_probability_and_odd_row_is_copied(monkeypatch):
    P = np.array([A, B, B, A, [7] * 6])
    # pair 0: 0.7 < 0.7 fails -> copied; pair 1: 0.69 < 0.7 -> crosses at gap pick(0.0, 5) = 0
    new, fake = run_scripted(monkeypatch, P, [0.7, 0.69], [[0.5], [0.0]], 0.7, 1, 0)
    assert new.tolist() == [A, B, [10] + A[1:], [0] + B[1:], [7] * 6]
    assert fake.shapes == [(2,), (2, 1)]


@pytest.mark.parametrize("XOVR, crosses", [(None, True), (0.0, False), (1, True), (np.float32(0.25), False)])
def test_xovr_threshold(monkeypatch, XOVR, crosses):
    new, _ = run_scripted(monkeypatch, [A, B], [0.5], [[0.0]], XOVR, 1, 0)
    assert (new[0].tolist() != A) == crosses


# (shape, Npt) -> the two draw shapes: one uniform per pair, then the per-pair block
DRAW_CASES = [
    ((5, 6), 1, [(2,), (2, 1)]),
    ((4, 6), 2, [(2,), (2, 2)]),
    ((4, 6), 99, [(2,), (2, 5)]),
    ((4, 7), 0, [(2,), (2, 4)]),
    ((4, 1), 3, [(2,), (2, 0)]),
    ((4, 0), 0, [(2,), (2, 1)]),
    ((1, 6), 2, [(0,), (0, 2)]),
    ((0, 3), 0, [(0,), (0, 2)]),
]


@pytest.mark.parametrize("shape, Npt, shapes", DRAW_CASES)
def test_fixed_draws(monkeypatch, shape, Npt, shapes):
    calls = []
    real = np.random.rand

    def recording(*s):
        calls.append(s)
        return real(*s)

    monkeypatch.setattr(np.random, "rand", recording)
    for flag in (0, 1):
        calls.clear()
        new = multicross(np.zeros(shape), 0.7, Npt, flag)
        assert calls == shapes and new.shape == shape


@pytest.mark.parametrize("Npt", [0, 1, 2, 3, 5, 50])
def test_surrogate_children_differ_from_both_parents(Npt):
    rng = np.random.RandomState(Npt)
    P = rng.randint(0, 2, size=(400, 9)).astype(np.int8)
    P[::4] = P[1::4]  # some equal pairs
    np.random.seed(Npt)
    new = multicross(P, 1.0, Npt, 1)
    for a, b, c1, c2 in zip(P[::2], P[1::2], new[::2], new[1::2]):
        d = a != b
        assert np.array_equal(np.sort([a, b], axis=0), np.sort([c1, c2], axis=0))  # genes only move within a column
        assert np.array_equal(c1[~d], a[~d])
        if d.sum() >= 2:
            for c in (c1, c2):
                assert not np.array_equal(c, a) and not np.array_equal(c, b)
        else:
            assert np.array_equal(c1, a) and np.array_equal(c2, b)


def test_surrogate_treats_equal_nans_and_signed_zeros_as_equal(monkeypatch):
    a = [np.nan, 0.0, 1.0, 2.0]
    b = [np.nan, -0.0, 5.0, 6.0]  # eligible: positions 2 and 3 only
    new, _ = run_scripted(monkeypatch, [a, b], [0.0], [[0.0]], 1.0, 1, 1)
    assert np.array_equal(new, [[np.nan, 0.0, 1.0, 6.0], [np.nan, -0.0, 5.0, 2.0]], equal_nan=True)
    assert np.signbit(new[:, 1]).tolist() == [False, True]


def generated(dtype, rng, shape=(7, 9)):
    """Small-alphabet values (many equal genes), with NaN and signed zeros for floats."""
    if dtype == "bool":
        return rng.randint(0, 2, size=shape).astype(bool)
    a = rng.randint(0, 3, size=shape).astype(dtype)
    if np.dtype(dtype).kind in "fc":
        a[rng.rand(*shape) < 0.15] = np.nan
        a[rng.rand(*shape) < 0.1] = -0.0
    if np.dtype(dtype).kind == "c":
        a = a + 1j * rng.randint(0, 2, size=shape)
    return a


def same_bytes(x, y):
    return x.dtype == y.dtype and x.shape == y.shape and x.tobytes() == y.tobytes()


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES + COMPLEX_DTYPES)
def test_matches_transcription_for_dtypes_and_layouts(dtype):
    rng = np.random.RandomState(7)
    base = generated(dtype, rng)
    for name, P in layouts(base):
        for Npt in (0, 1, 2, 4, 20):
            for flag in (0, 1):
                seed = rng.randint(1 << 30)
                np.random.seed(seed)
                ours = multicross(P, 0.8, Npt, flag)
                state = np.random.get_state()
                np.random.seed(seed)
                expected = ref.multicross(P, 0.8, Npt, flag)
                assert same_bytes(ours, expected), (dtype, name, Npt, flag)
                assert ours.flags.c_contiguous and not np.shares_memory(ours, P)
                after = np.random.get_state()
                assert np.array_equal(state[1], after[1]) and state[2:] == after[2:]


class OwnArray(np.ndarray):
    """An array type of its own; as the module's `np.ndarray` it passes the exact-type test."""


@pytest.mark.parametrize("flag", [0, 1])
def test_an_array_without_a_buffer_export_is_read_through_its_array_interface(flag, monkeypatch):
    # NumPy exports no buffer for long double in non-native byte order; an exact ndarray is
    # read in place, any other array type through __array_interface__: same bytes either way.
    P = np.random.RandomState(5).randint(0, 3, size=(9, 7)).astype(np.dtype(np.longdouble).newbyteorder("S"))
    np.random.seed(11)
    expected = multicross(P, 0.9, 2, flag)
    monkeypatch.setattr(multicross_module, "np", types.SimpleNamespace(**{**vars(np), "ndarray": OwnArray}))
    np.random.seed(11)
    got = multicross(P.view(OwnArray), 0.9, 2, flag)
    assert same_bytes(got, expected)


@pytest.mark.parametrize("shape", [(0, 0), (0, 5), (1, 5), (2, 0), (2, 1), (2, 2), (3, 2), (6, 1), (5, 3)])
def test_edge_sizes_match_transcription(shape):
    P = np.arange(np.prod(shape), dtype=float).reshape(shape)
    for Npt in (0, 1, 2, 7):
        for flag in (0, 1):
            np.random.seed(3)
            ours = multicross(P, 1.0, Npt, flag)
            np.random.seed(3)
            assert same_bytes(ours, ref.multicross(P, 1.0, Npt, flag))


def test_seeded_runs_repeat_and_input_is_untouched(untouched):
    P = np.random.RandomState(1).rand(50, 30)
    P.flags.writeable = False
    untouched(P)
    np.random.seed(11)
    first = multicross(P, 0.9, 2, 1)
    np.random.seed(11)
    second = multicross(P, 0.9, 2, 1)
    assert np.array_equal(first, second)
    assert not np.array_equal(first, P)


class Subclass(np.ndarray):
    pass


Pm = np.zeros((2, 3))
ERROR_CASES = [
    ((Pm.tolist(),), ref.MSG_CHROM),
    ((np.zeros(3),), ref.MSG_CHROM),
    ((np.zeros((2, 3, 1)),), ref.MSG_CHROM),
    ((Pm.view(Subclass),), ref.MSG_CHROM),
    ((np.zeros((2, 3), dtype=object),), ref.MSG_CHROM),
    ((np.array([["a", "b"]]),), ref.MSG_CHROM),
    ((np.zeros((2, 2), dtype="datetime64[s]"),), ref.MSG_CHROM),
    ((Pm, -0.1), ref.MSG_XOVR),
    ((Pm, 1.5), ref.MSG_XOVR),
    ((Pm, float("nan")), ref.MSG_XOVR),
    ((Pm, 10**400), ref.MSG_XOVR),
    ((Pm, "0.5"), ref.MSG_XOVR),
    ((Pm, np.array([0.5])), ref.MSG_XOVR),
    ((Pm, 0.5j), ref.MSG_XOVR),
    ((Pm, 0.5, -1), ref.MSG_NPT),
    ((Pm, 0.5, 1.0), ref.MSG_NPT),
    ((Pm, 0.5, True), ref.MSG_NPT),
    ((Pm, 0.5, np.int64(2)), ref.MSG_NPT),
    ((Pm, 0.5, None), ref.MSG_NPT),
    ((Pm, 0.5, 1, 2), ref.MSG_FLAG),
    ((Pm, 0.5, 1, -1), ref.MSG_FLAG),
    ((Pm, 0.5, 1, True), ref.MSG_FLAG),
    ((Pm, 0.5, 1, 1.0), ref.MSG_FLAG),
    ((Pm, 0.5, 1, 2**70), ref.MSG_FLAG),
    ((np.zeros(3), 5.0, -1, 7), ref.MSG_CHROM),  # parameter order decides
    ((Pm, 5.0, -1, 7), ref.MSG_XOVR),
    ((Pm, 0.5, -1, 7), ref.MSG_NPT),
]


@pytest.mark.parametrize("args, msg", ERROR_CASES)
def test_errors_before_any_draw(args, msg):
    np.random.seed(5)
    before = np.random.get_state()
    with pytest.raises(RuntimeError) as info:
        multicross(*args)
    assert info.value.args == (ref.message(msg),)
    with pytest.raises(RuntimeError) as info:
        ref.multicross(*args)
    assert str(info.value) == ref.message(msg)
    after = np.random.get_state()
    assert np.array_equal(before[1], after[1]) and before[2:] == after[2:]


@pytest.mark.parametrize("XOVR", [0, 1, True, 0.5, np.float16(0.5), np.int8(1), np.longdouble(0.25), np.bool_(False)])
def test_accepted_probabilities(XOVR):
    np.random.seed(2)
    ours = multicross(np.arange(12.0).reshape(4, 3), XOVR, 1, 0)
    np.random.seed(2)
    assert np.array_equal(ours, ref.multicross(np.arange(12.0).reshape(4, 3), XOVR, 1, 0))


def test_huge_npt_means_every_gap(monkeypatch):
    new, fake = run_scripted(monkeypatch, [A, B], [0.0], [[0.3] * 5], 1.0, 2**80, 0)
    assert new.tolist() == [[0, 11, 2, 13, 4, 15], [10, 1, 12, 3, 14, 5]]


def test_module_is_top_level_with_the_frame():
    assert sys.modules["multicross"] is multicross_module
    assert multicross_module.__doc__ is None and multicross_module.__test__ == {}
    assert multicross_module.np is np
    assert multicross.__name__ == multicross.__module__ == "multicross"
    assert multicross.__defaults__ == (0.7, 1, 0) and multicross.__kwdefaults__ is None
    assert str(inspect.signature(multicross)) == "(OldChrom, XOVR=0.7, Npt=1, SurrogateFlag=0)"
    assert multicross.__doc__.startswith("multicross: 多点交叉")
    assert "np.random.rand(Nind // 2)" in multicross.__doc__


def test_keywords_bind_like_positions():
    P = np.arange(20).reshape(4, 5)
    np.random.seed(4)
    a = multicross(P, 0.9, 2, 1)
    np.random.seed(4)
    b = multicross(SurrogateFlag=1, Npt=2, OldChrom=P, XOVR=0.9)
    assert np.array_equal(a, b)
    with pytest.raises(TypeError, match=r"multicross\(\) takes at most 4 positional arguments \(5 given\)"):
        multicross(P, 0.5, 1, 0, 0)


@pytest.mark.parametrize("dtype", ["bool", "int8", "uint16", "int32", "int64", "float32", "float64"])
@pytest.mark.parametrize("Lind", [63, 64, 65, 150])
def test_long_rows_match_transcription(dtype, Lind):
    rng = np.random.RandomState(Lind)
    base = generated(dtype, rng, shape=(12, Lind))
    base[2] = base[3]
    base[4, 1:] = base[5, 1:]  # one difference only
    for name, P in list(layouts(base))[:3]:
        for Npt in (0, 1, 2, 3, 40):
            np.random.seed(Npt + Lind)
            ours = multicross(P, 0.9, Npt, 1)
            np.random.seed(Npt + Lind)
            assert same_bytes(ours, ref.multicross(P, 0.9, Npt, 1)), (name, Npt)


# Integer genes in dense rows are copied and compared in one pass, 16 or 32 bytes at a time:
# lengths around the vector widths (2 to 32 genes) and the 64-gene mask words.
INTEGER_LENGTHS = [1, 2, 3, 5, 8, 9, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 127, 128, 129, 200, 257]


@pytest.mark.parametrize("dtype", ["int8", "uint16", "int32", "int64"])
def test_integer_rows_around_vector_and_word_lengths_match_transcription(dtype):
    rng = np.random.RandomState(np.dtype(dtype).itemsize)
    for Lind in INTEGER_LENGTHS:
        base = generated(dtype, rng, shape=(10, Lind))
        base[2] = base[3]  # equal parents
        base[4, 1:] = base[5, 1:]  # one difference at most
        base[6, : Lind // 2] = base[7, : Lind // 2]  # the differences in the second half only
        for name, P in layouts(base):
            for Npt in (0, 1, 2, 5):
                seed = rng.randint(1 << 30)
                np.random.seed(seed)
                ours = multicross(P, 0.9, Npt, 1)
                state = np.random.get_state()
                np.random.seed(seed)
                assert same_bytes(ours, ref.multicross(P, 0.9, Npt, 1)), (Lind, name, Npt)
                after = np.random.get_state()
                assert np.array_equal(state[1], after[1]) and state[2:] == after[2:]


def test_sse2_forms_match_transcription():
    """Processors with AVX2 take the 32-byte forms; EVOLAB_NO_AVX2 keeps the SSE2 forms that
    every x86-64 processor runs: the transcription checks again, in a process that has it set."""
    here = os.path.abspath(__file__)
    tests = [
        "test_integer_rows_around_vector_and_word_lengths_match_transcription",
        "test_long_rows_match_transcription",
        "test_matches_transcription_for_dtypes_and_layouts",
        "test_surrogate_children_differ_from_both_parents",
    ]
    r = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider"] + [here + "::" + t for t in tests],
        capture_output=True,
        text=True,
        cwd=os.path.dirname(os.path.dirname(here)),
        env=dict(os.environ, EVOLAB_NO_AVX2="1"),
    )
    # pytest's summary, not the exit status: under the sanitizers the status also reports the
    # blocks the interpreter leaves at exit (scripts/sanitize.sh judges the logs of every process).
    summary = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else ""
    assert re.fullmatch(r"\d+ passed in .*", summary), r.stdout[-3000:] + r.stderr[-3000:]
