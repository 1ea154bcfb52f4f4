"""wheelselect: probabilities proportional to fitness, the one draw np.random.rand(NSel),
rows of zero fitness never chosen, every error, and the differential test against the NumPy
transcription over dtypes and layouts."""

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts
from differential import assert_same_call
from transcriptions.setup_select import MESSAGES
from transcriptions.setup_select import wheelselect as wheelselect_numpy

from evolab.wheelselect import wheelselect

MSG = MESSAGES["wheelselect"]


class Rand:
    def __init__(self, make):
        self.make, self.calls = make, []

    def __call__(self, *shape):
        self.calls.append(shape)
        return self.make(shape)


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
def test_same_as_transcription_over_dtypes_and_layouts(dtype):
    rs = np.random.RandomState(5)
    F = rs.randint(0, 4, (41, 1)).astype(dtype)
    F[0] = 1
    for name, f in layouts(F):
        for NSel in (41, 0, 3, 500):
            got, err = assert_same_call(wheelselect, wheelselect_numpy, (f, NSel), seed=NSel)
            assert err is None and got.dtype == np.intp, name
        assert_same_call(wheelselect, wheelselect_numpy, (f[:, 0], 9), seed=2)


def test_pointers_against_running_sums(monkeypatch):
    F = np.array([[1.0], [0.0], [2.0], [1.0]])  # slices [0, 1), [1, 3), [3, 4) of 4
    R = np.array([0.0, 0.2499, 0.25, 0.74, 0.75, 0.999])
    rand = Rand(lambda shape: R.copy())
    monkeypatch.setattr(np.random, "rand", rand)
    assert wheelselect(F, 6).tolist() == [0, 0, 2, 2, 3, 3]
    assert rand.calls == [(6,)]


def test_frequencies_proportional_to_fitness():
    F = np.array([5.0, 0.0, 1.0, 3.0, 0.5, 0.0])
    n = 200_000
    np.random.seed(3)
    counts = np.bincount(wheelselect(F, n), minlength=len(F))
    p = F / F.sum()
    assert counts[1] == counts[5] == 0
    assert np.all(np.abs(counts - n * p) <= 5 * np.sqrt(n * p * (1 - p)))


def test_tiny_and_huge_weights():
    F = np.array([1e-300, 0, 1e-300, 1e300, 1e300])
    assert_same_call(wheelselect, wheelselect_numpy, (F, 100), seed=1)
    assert_same_call(wheelselect, wheelselect_numpy, (np.array([0, 0, 5e-324]), 4), seed=1)


ERRORS = [
    ("FitnV a matrix", (np.ones((3, 2)), 2), MSG["fitness"]),
    ("FitnV complex", (np.ones((3, 1), dtype=complex), 2), MSG["fitness"]),
    ("NSel negative", (np.ones(3), -2), MSG["nsel"]),
    ("NSel a float", (np.ones(3), 1.0), MSG["nsel"]),
    ("NaN", (np.array([1.0, np.nan]), 2), MSG["finite"]),
    ("infinite", (np.array([1.0, np.inf]), 2), MSG["finite"]),
    ("long double beyond float64", (np.array([1, 1e400], dtype=np.longdouble), 2), MSG["finite"]),
    ("negative", (np.array([1.0, -0.5]), 2), MSG["negative"]),
    ("NaN before negative", (np.array([-1.0, np.nan]), 2), MSG["finite"]),
    ("all zero", (np.zeros((4, 1)), 2), MSG["zero"]),
    ("empty", (np.zeros(0), 0), MSG["zero"]),
    ("sum overflows", (np.array([1e308, 1e308]), 2), MSG["sum"]),
]


@pytest.mark.parametrize("args, text", [pytest.param(a, t, id=i) for i, a, t in ERRORS])
def test_errors_before_the_draw(args, text, monkeypatch):
    rand = Rand(lambda shape: np.zeros(shape))
    monkeypatch.setattr(np.random, "rand", rand)
    for fn in (wheelselect, wheelselect_numpy):
        with pytest.raises(RuntimeError) as info:
            fn(*args)
        assert str(info.value) == text
    assert rand.calls == []


@pytest.mark.parametrize(
    "bad",
    [
        lambda shape: np.zeros(shape, dtype=np.float32),
        lambda shape: np.zeros((shape[0], 1)),
        lambda shape: np.full(shape, 1.0),
        lambda shape: np.full(shape, np.nan),
        lambda shape: 0.5,
    ],
    ids=["float32", "column", "one", "nan", "scalar"],
)
def test_a_patched_draw_is_checked(bad, monkeypatch):
    monkeypatch.setattr(np.random, "rand", Rand(bad))
    with pytest.raises(RuntimeError) as info:
        wheelselect(np.arange(1.0, 5.0), 3)
    assert str(info.value) == MSG["draw"]


def test_guided_search_matches_searchsorted_on_skewed_wheels():
    """Rows of tiny fitness crowded into one slice, one huge row, long runs of zeros, ties of
    the running sums, and totals so small that the guide is not used."""
    rs = np.random.RandomState(8)
    for trial in range(300):
        N = rs.randint(1, 60)
        kind = trial % 5
        if kind == 0:
            F = rs.rand(N) ** 8
        elif kind == 1:
            F = np.where(rs.rand(N) < 0.9, 1e-9, 1e9)
        elif kind == 2:
            F = rs.randint(0, 2, N).astype(float)
        elif kind == 3:
            F = rs.rand(N) * 1e-310
        else:
            F = np.full(N, 0.1)
        if not F.any():
            F[-1] = 1.0
        assert_same_call(wheelselect, wheelselect_numpy, (F, rs.randint(0, 3 * N)), seed=trial)
