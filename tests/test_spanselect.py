"""spanselect: stochastic universal sampling with one uniform draw, np.random.rand(1): every
row chosen floor or ceil of its expected count, in ascending order; every error, and the
differential test against the NumPy transcription over dtypes and layouts."""

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts
from differential import assert_same_call
from transcriptions.setup_select import MESSAGES
from transcriptions.setup_select import spanselect as spanselect_numpy

from evolab.spanselect import spanselect

MSG = MESSAGES["spanselect"]


class Rand:
    def __init__(self, make):
        self.make, self.calls = make, []

    def __call__(self, *shape):
        self.calls.append(shape)
        return self.make(shape)


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
def test_same_as_transcription_over_dtypes_and_layouts(dtype):
    rs = np.random.RandomState(6)
    F = rs.randint(0, 4, (43, 1)).astype(dtype)
    F[-1] = 1
    for name, f in layouts(F):
        for NSel in (43, 0, 1, 7, 1000):
            got, err = assert_same_call(spanselect, spanselect_numpy, (f, NSel), seed=NSel)
            assert err is None and got.dtype == np.intp, name
        assert_same_call(spanselect, spanselect_numpy, (f[:, 0], 10), seed=3)


def test_counts_within_floor_and_ceil_of_expectation():
    rs = np.random.RandomState(0)
    for trial in range(300):
        N = rs.randint(1, 30)
        F = rs.rand(N) * (rs.rand(N) < 0.8)
        if not F.any():
            F[0] = 1
        NSel = rs.randint(1, 3 * N)
        np.random.seed(trial)
        idx = spanselect(F, NSel)
        assert np.all(np.diff(idx) >= 0)  # pointer order
        counts = np.bincount(idx, minlength=N)
        expected = NSel * F / F.sum()
        assert np.all(counts >= np.floor(expected) - 1e-9 * NSel) and np.all(counts <= np.ceil(expected) + 1e-9 * NSel)
        assert np.all(counts[F == 0] == 0)


def test_one_uniform_places_every_pointer(monkeypatch):
    F = np.array([1.0, 0.0, 2.0, 1.0])  # slices [0, 1), [1, 3), [3, 4); pointers (u + k) * 4 / NSel
    rand = Rand(lambda shape: np.array([0.5]))
    monkeypatch.setattr(np.random, "rand", rand)
    assert spanselect(F, 4).tolist() == [0, 2, 2, 3]
    assert spanselect(F, 0).tolist() == []
    assert rand.calls == [(1,), (1,)]


def test_the_last_pointer_never_passes_the_last_positive_row(monkeypatch):
    """(u + k) * (T / NSel) can round up to T; that pointer goes to the last row of positive
    fitness, not past it or to a row of zero fitness."""
    u = np.nextafter(1.0, 0.0)
    monkeypatch.setattr(np.random, "rand", Rand(lambda shape: np.array([u])))
    rs = np.random.RandomState(1)
    for _ in range(200):
        F = np.append(rs.rand(rs.randint(1, 20)) + 0.1, 0.0)
        NSel = rs.randint(1, 50)
        idx = spanselect(F, NSel)
        assert idx.max() == len(F) - 2
        assert np.array_equal(idx, spanselect_numpy(F, NSel))


ERRORS = [
    ("FitnV a matrix", (np.ones((3, 2)), 2), MSG["fitness"]),
    ("FitnV of objects", (np.array([1, None]), 2), MSG["fitness"]),
    ("NSel negative", (np.ones(3), -2), MSG["nsel"]),
    ("NSel a string", (np.ones(3), "2"), MSG["nsel"]),
    ("NaN", (np.array([1.0, np.nan]), 2), MSG["finite"]),
    ("negative", (np.array([[1.0], [-1.0]]), 2), MSG["negative"]),
    ("all zero", (np.zeros(4), 2), MSG["zero"]),
    ("sum overflows", (np.array([1e308, 1e308]), 2), MSG["sum"]),
]


@pytest.mark.parametrize("args, text", [pytest.param(a, t, id=i) for i, a, t in ERRORS])
def test_errors_before_the_draw(args, text, monkeypatch):
    rand = Rand(lambda shape: np.zeros(shape))
    monkeypatch.setattr(np.random, "rand", rand)
    for fn in (spanselect, spanselect_numpy):
        with pytest.raises(RuntimeError) as info:
            fn(*args)
        assert str(info.value) == text
    assert rand.calls == []


@pytest.mark.parametrize(
    "bad",
    [
        lambda shape: np.zeros(2),
        lambda shape: np.array([1.0]),
        lambda shape: np.array([0.5], dtype=np.float32),
        lambda shape: 0.5,
    ],
    ids=["two", "one", "float32", "scalar"],
)
def test_a_patched_draw_is_checked(bad, monkeypatch):
    monkeypatch.setattr(np.random, "rand", Rand(bad))
    with pytest.raises(RuntimeError) as info:
        spanselect(np.arange(1.0, 5.0), 3)
    assert str(info.value) == MSG["draw"]
