"""popmake: real and integer genes within FieldDR, digits below their bases, rows that are
permutations of 1..Lind; the one draw per call; every error; and the differential test
against the NumPy transcription over dtypes and layouts."""

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts
from differential import assert_same_call
from transcriptions.setup_select import MESSAGES
from transcriptions.setup_select import popmake as popmake_numpy

from evolab.popmake import popmake
from evolab.rangespec import rangespec

MSG = MESSAGES["popmake"]


class Rand:
    def __init__(self, make):
        self.make, self.calls = make, []

    def __call__(self, *shape):
        self.calls.append(shape)
        return self.make(shape)


def test_real_and_integer_genes_within_bounds():
    FieldDR = rangespec([-1, 0, 0.5, -3, 7], [1, 10, 2.5, -3, 7], [1, 0, 1, 1, 1], [0, 1, 1, 1, 1], [0, 1, 1, 1, 0])
    np.random.seed(0)
    Chrom = popmake("real", 5000, FieldDR, [0, 1, 1, 1, 0])
    assert Chrom.dtype == np.float64 and Chrom.shape == (5000, 5)
    assert np.all(Chrom >= FieldDR[0]) and np.all(Chrom <= FieldDR[1])
    assert np.all(Chrom[:, 0] < 1)
    ints = Chrom[:, 1:4]
    assert np.array_equal(ints, np.round(ints))
    assert set(np.unique(Chrom[:, 1])) == set(range(1, 11))  # every integer of the range is reached
    assert set(np.unique(Chrom[:, 2])) == {1.0, 2.0}
    assert np.all(Chrom[:, 3] == -3) and np.all(Chrom[:, 4] == 7)


def test_integer_genes_are_uniform():
    np.random.seed(4)
    Chrom = popmake("real", 60000, np.array([[0], [5]]), 1)
    counts = np.bincount(Chrom[:, 0].astype(int), minlength=6)
    assert np.all(np.abs(counts - 10000) < 5 * np.sqrt(10000 * 5 / 6))


def test_genes_reach_but_never_pass_the_upper_bound(monkeypatch):
    """u just below 1 with bounds whose width rounds up: the cap at ub holds."""
    u = np.nextafter(1.0, 0.0)
    monkeypatch.setattr(np.random, "rand", Rand(lambda shape: np.full(shape, u)))
    F = np.array([[0.1, -1e16, 0.0], [0.3, 1e16, 2.0**53]])
    for t in ([0, 0, 0], [0, 1, 1]):
        Chrom = popmake("real", 2, F, t)
        assert np.all(Chrom <= F[1]) and np.array_equal(Chrom, popmake_numpy("real", 2, F, t))


def test_discrete_genes_below_their_bases():
    np.random.seed(1)
    BaseV = np.array([[2, 3, 1, 10]])
    Chrom = popmake("discrete", 3000, BaseV)
    assert Chrom.dtype == np.int64 and Chrom.shape == (3000, 4)
    for j, b in enumerate(BaseV[0]):
        assert set(np.unique(Chrom[:, j])) == set(range(b))
    assert popmake("discrete", 4, [2, 2.0, 3]).shape == (4, 3)


def test_permutations_of_one_to_lind():
    np.random.seed(2)
    Chrom = popmake("perm", 200, 9)
    assert Chrom.dtype == np.int64 and Chrom.shape == (200, 9)
    assert np.all(np.sort(Chrom, axis=1) == np.arange(1, 10))
    assert popmake("perm", 3, 0).shape == (3, 0) and popmake("perm", 0, np.int16(4)).shape == (0, 4)


def test_permutation_ties_are_numpys(monkeypatch):
    """Equal draws are ordered by NumPy's own argsort."""
    monkeypatch.setattr(np.random, "rand", Rand(lambda shape: np.zeros(shape)))
    assert np.array_equal(popmake("perm", 2, 40), np.argsort(np.zeros((2, 40))) + 1)


def test_one_draw_of_the_population_shape(monkeypatch):
    rand = Rand(lambda shape: np.random.RandomState(0).rand(*shape))
    monkeypatch.setattr(np.random, "rand", rand)
    popmake("real", 4, np.zeros((2, 3)))
    popmake("discrete", 5, [2, 2])
    popmake("perm", 6, 7)
    popmake("real", 0, np.zeros((2, 0)))
    assert rand.calls == [(4, 3), (5, 2), (6, 7), (0, 0)]


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
def test_same_as_transcription_over_dtypes_and_layouts(dtype):
    rs = np.random.RandomState(9)
    lb = rs.randint(0, 20, 11)
    F = np.array([lb, lb + rs.randint(0, 30, 11)]).astype(dtype)
    types = rs.randint(0, 2, 11).astype(dtype)
    for _name, f in layouts(F):
        assert_same_call(popmake, popmake_numpy, ("real", 37, f, types), seed=1)
        assert_same_call(popmake, popmake_numpy, ("real", 5, f), seed=2)
    for _name, t in layouts(types.reshape(1, -1)):
        assert_same_call(popmake, popmake_numpy, ("real", 7, F.astype(float) / 3, t), seed=3)
    B = (rs.randint(1, 6, (1, 11))).astype(dtype if dtype != "bool" else "int8")
    for _name, b in layouts(B):
        assert_same_call(popmake, popmake_numpy, ("discrete", 13, b), seed=4)
    assert_same_call(popmake, popmake_numpy, ("perm", 13, 17), seed=5)


ERRORS = [
    ("Encoding unknown", ("binary", 3, 4), MSG["encoding"]),
    ("Encoding not a str", (b"real", 3, 4), MSG["encoding"]),
    ("Nind negative", ("perm", -1, 4), MSG["nind"]),
    ("Nind a float", ("perm", 3.0, 4), MSG["nind"]),
    ("Nind a bool", ("perm", True, 4), MSG["nind"]),
    ("Nind before Field", ("real", -1, None), MSG["nind"]),
    ("FieldDR 1-d", ("real", 3, np.zeros(3)), MSG["fielddr"]),
    ("FieldDR of 3 rows", ("real", 3, np.zeros((3, 2))), MSG["fielddr"]),
    ("FieldDR complex", ("real", 3, np.zeros((2, 2), dtype=complex)), MSG["fielddr"]),
    ("varTypes length", ("real", 3, np.zeros((2, 2)), [0, 1, 1]), MSG["types"]),
    ("varTypes 2", ("real", 3, np.zeros((2, 2)), [0, 2]), MSG["types"]),
    ("varTypes a matrix", ("real", 3, np.zeros((2, 2)), np.zeros((2, 2))), MSG["types"]),
    ("bounds infinite", ("real", 3, np.array([[0, -np.inf], [1, 1]])), MSG["finite"]),
    ("bounds NaN", ("real", 3, np.array([[0, 0], [1, np.nan]])), MSG["finite"]),
    ("inverted", ("real", 3, np.array([[0, 2], [1, 1]])), MSG["inverted"].format(1)),
    ("too wide", ("real", 3, np.array([[-1e308], [1e308]])), MSG["wide"].format(0)),
    ("integers beyond float64", ("real", 3, np.array([[-1e308], [1e308]]), 1), MSG["wide"].format(0)),
    ("no integer", ("real", 3, np.array([[0, 0.2], [1, 0.8]]), [1, 1]), MSG["no_integer"].format(1)),
    ("BaseV a scalar", ("discrete", 3, 4), MSG["basev"]),
    ("BaseV of zero", ("discrete", 3, [2, 0]), MSG["basev"]),
    ("BaseV fractional", ("discrete", 3, [2, 2.5]), MSG["basev"]),
    ("BaseV a matrix", ("discrete", 3, np.ones((2, 2))), MSG["basev"]),
    ("varTypes with discrete", ("discrete", 3, [2, 2], [0, 0]), MSG["types_only"]),
    ("Lind an array", ("perm", 3, np.array([4, 4])), MSG["lind"]),
    ("Lind negative", ("perm", 3, -4), MSG["lind"]),
    ("varTypes with perm", ("perm", 3, 4, 0), MSG["types_only"]),
]


@pytest.mark.parametrize("args, text", [pytest.param(a, t, id=i) for i, a, t in ERRORS])
def test_errors_before_the_draw(args, text, monkeypatch):
    rand = Rand(lambda shape: np.zeros(shape))
    monkeypatch.setattr(np.random, "rand", rand)
    for fn in (popmake, popmake_numpy):
        with pytest.raises(RuntimeError) as info:
            fn(*args)
        assert str(info.value) == text
    assert rand.calls == []


@pytest.mark.parametrize("encoding, field", [("real", np.zeros((2, 3))), ("discrete", [2, 2, 2]), ("perm", 3)])
def test_a_patched_draw_is_checked(encoding, field, monkeypatch):
    monkeypatch.setattr(np.random, "rand", Rand(lambda shape: np.zeros((shape[0], shape[1] + 1))))
    with pytest.raises(RuntimeError) as info:
        popmake(encoding, 2, field)
    assert str(info.value) == MSG["draw"]
    if encoding != "perm":  # a permutation is an order: any float64 values make one
        monkeypatch.setattr(np.random, "rand", Rand(lambda shape: np.full(shape, 1.0)))
        with pytest.raises(RuntimeError):
            popmake(encoding, 2, field)


def test_a_patched_argsort_is_checked(monkeypatch):
    import types

    import evolab.popmake as mod

    fake = types.SimpleNamespace(**{**vars(np), "argsort": lambda a: np.argsort(a).astype(float)})
    monkeypatch.setattr(mod, "np", fake)
    with pytest.raises(TypeError, match="np.argsort returned"):
        popmake("perm", 3, 4)
