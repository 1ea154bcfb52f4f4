"""tourselect: the winner of each tournament (largest fitness, the first drawn among equal
ones), the one draw np.random.rand(NSel, TourSize), the exact winner probabilities, every
error, and the differential test against the NumPy transcription over dtypes and layouts."""

import itertools

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts
from differential import assert_same_call
from transcriptions.setup_select import MESSAGES
from transcriptions.setup_select import tourselect as tourselect_numpy

from evolab.tourselect import tourselect

MSG = MESSAGES["tourselect"]


class Rand:
    """Stands in for np.random.rand: records the shapes asked for and returns `make(shape)`."""

    def __init__(self, make):
        self.make, self.calls = make, []

    def __call__(self, *shape):
        self.calls.append(shape)
        return self.make(shape)


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
def test_same_as_transcription_over_dtypes_and_layouts(dtype):
    rs = np.random.RandomState(3)
    F = rs.randint(0, 6, (37, 1)).astype(dtype)  # many ties
    for name, f in layouts(F):
        for NSel, T in [(37, 2), (5, 1), (80, 7), (0, 3)]:
            got, err = assert_same_call(tourselect, tourselect_numpy, (f, NSel, T), seed=NSel + T)
            assert err is None and got.dtype == np.intp, name
        assert_same_call(tourselect, tourselect_numpy, (f[:, 0], 11), seed=1)


def test_negative_infinite_and_long_double_fitness():
    F = np.array([-np.inf, -3.0, np.inf, -0.0, 0.0, 1e300])
    assert_same_call(tourselect, tourselect_numpy, (F, 50, 3), seed=2)
    L = np.array([1, 1 + np.finfo(np.longdouble).eps, 1], dtype=np.longdouble)  # equal as float64
    got, _ = assert_same_call(tourselect, tourselect_numpy, (L, 40, 3), seed=4)
    big = np.array([2**63, 2**63 + 1, 2**64 - 1], dtype=np.uint64)  # equal as float64
    assert_same_call(tourselect, tourselect_numpy, (big, 40, 2), seed=5)


def test_one_draw_and_competitors_mapped_by_floor(monkeypatch):
    F = np.array([[3.0], [1.0], [2.0], [2.0]])
    # competitors floor(u * 4): (1, 0), (2, 3), (3, 2), (1, 1)
    R = np.array([[0.25, 0.0], [0.5, 0.75], [0.99, 0.5], [0.3, 0.49]])
    rand = Rand(lambda shape: R.copy())
    monkeypatch.setattr(np.random, "rand", rand)
    assert tourselect(F, 4).tolist() == [0, 2, 3, 1]  # the first drawn wins ties: 2 over 3, 3 over 2
    assert rand.calls == [(4, 2)]


def test_exact_winner_probabilities_by_enumeration(monkeypatch):
    """Every one of the N^k competitor tuples once: row of rank r (0 the worst) wins
    (r + 1)^k - r^k of them, the exact formula of a k-tournament with replacement."""
    F = np.array([0.5, 3.0, -1.0, 2.0, 7.0])
    N = len(F)
    rank = np.argsort(np.argsort(F))
    for k in (1, 2, 3):
        grid = np.array(list(itertools.product(range(N), repeat=k)), dtype=float)
        R = (grid + 0.5) / N
        monkeypatch.setattr(np.random, "rand", Rand(lambda shape: R.copy()))
        counts = np.bincount(tourselect(F, len(R), k), minlength=N)
        assert counts.tolist() == [(rank[i] + 1) ** k - rank[i] ** k for i in range(N)]


def test_winner_frequencies_from_numpys_generator():
    """200000 seeded tournaments: each row's count within 5 binomial standard deviations of
    n * ((r + 1)^k - r^k) / N^k."""
    F = np.array([4.0, 1.0, 3.0, 0.0, 2.0])
    N, n, k = 5, 200_000, 3
    np.random.seed(7)
    counts = np.bincount(tourselect(F, n, k), minlength=N)
    r = np.argsort(np.argsort(F))
    p = ((r + 1.0) ** k - r**k) / N**k
    assert np.all(np.abs(counts - n * p) <= 5 * np.sqrt(n * p * (1 - p)))


def test_seed_repeats_and_result_is_new(monkeypatch):
    F = np.arange(10.0)
    F.flags.writeable = False
    np.random.seed(11)
    a = tourselect(F, 20)
    np.random.seed(11)
    b = tourselect(F, 20)
    assert np.array_equal(a, b) and a.flags.owndata and a.ndim == 1


ERRORS = [
    ("FitnV a matrix", (np.ones((3, 2)), 2), MSG["fitness"]),
    ("FitnV a row", (np.ones((1, 3)), 2), MSG["fitness"]),
    ("FitnV complex", (np.ones(3, dtype=complex), 2), MSG["fitness"]),
    ("FitnV of strings", (np.array(["a", "b"]), 2), MSG["fitness"]),
    ("FitnV 3-d", (np.ones((3, 1, 1)), 2), MSG["fitness"]),
    ("NSel negative", (np.ones(3), -1), MSG["nsel"]),
    ("NSel a float", (np.ones(3), 2.0), MSG["nsel"]),
    ("NSel a bool", (np.ones(3), True), MSG["nsel"]),
    ("NSel None", (np.ones(3), None), MSG["nsel"]),
    ("TourSize 0", (np.ones(3), 2, 0), MSG["size"]),
    ("TourSize a float", (np.ones(3), 2, 2.5), MSG["size"]),
    ("NSel before TourSize", (np.ones(3), -1, 0), MSG["nsel"]),
    ("NaN fitness", (np.array([1.0, np.nan]), 2), MSG["nan"]),
    ("NaN after TourSize", (np.array([np.nan]), 2, 0), MSG["size"]),
    ("empty FitnV", (np.ones((0, 1)), 1), MSG["empty"]),
]


@pytest.mark.parametrize("args, text", [pytest.param(a, t, id=i) for i, a, t in ERRORS])
def test_errors_before_the_draw(args, text, monkeypatch):
    rand = Rand(lambda shape: np.zeros(shape))
    monkeypatch.setattr(np.random, "rand", rand)
    for fn in (tourselect, tourselect_numpy):
        with pytest.raises(RuntimeError) as info:
            fn(*args)
        assert str(info.value) == text
    assert rand.calls == []


def test_numpy_integer_counts_and_empty_selection():
    assert tourselect(np.ones(3), np.int32(2), np.uint8(3)).shape == (2,)
    assert tourselect(np.ones((0, 1)), 0).shape == (0,)


@pytest.mark.parametrize(
    "bad",
    [
        lambda shape: np.zeros(shape, dtype=np.float32),
        lambda shape: np.zeros((shape[0] + 1, shape[1])),
        lambda shape: np.full(shape, 1.0),
        lambda shape: np.full(shape, np.nan),
        lambda shape: np.full(shape, -0.5),
        lambda shape: [[0.1] * shape[1]] * shape[0],
    ],
    ids=["float32", "shape", "one", "nan", "negative", "list"],
)
def test_a_patched_draw_is_checked(bad, monkeypatch):
    monkeypatch.setattr(np.random, "rand", Rand(bad))
    with pytest.raises(RuntimeError) as info:
        tourselect(np.arange(4.0), 3)
    assert str(info.value) == MSG["draw"]


class HalvedState(np.random.RandomState):
    """A generator whose own random_sample differs from RandomState's."""

    def random_sample(self, size=None):
        return super().random_sample(size) * 0.5


@pytest.mark.parametrize("make", [np.random.RandomState, HalvedState], ids=["another RandomState", "a subclass"])
def test_a_rand_of_any_generator_draws_as_calling_it_would(monkeypatch, make):
    # NumPy's own rand is reached through the function its body calls; a rand bound to another
    # generator draws from that one, and a subclass's own random_sample is the one called
    F = np.random.RandomState(8).rand(30, 1)
    ours, theirs = make(5), make(5)
    monkeypatch.setattr(np.random, "rand", ours.rand)
    got = tourselect(F, 40, 2)
    monkeypatch.setattr(np.random, "rand", theirs.rand)
    assert np.array_equal(got, tourselect_numpy(F, 40, 2))
    a, b = ours.get_state(), theirs.get_state()
    assert np.array_equal(a[1], b[1]) and a[2:] == b[2:]
