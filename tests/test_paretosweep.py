"""paretosweep: behaviours, errors, and agreement with the NumPy transcription."""

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES
from fronts_data import feasibility, population, two_fronts
from transcriptions.sorting import paretosweep as paretosweep_numpy

from evolab.paretocount import paretocount
from evolab.paretosweep import paretosweep

AxisError = np.exceptions.AxisError if hasattr(np, "exceptions") else np.AxisError


def col(*values):
    return np.array(values, dtype=float).reshape(-1, 1)


@pytest.mark.parametrize(
    "ObjV, LegV, fitness, front",
    [
        ([[1, 2], [2, 1], [2, 2]], None, [3, 3, 0.75], [0, 1]),
        ([[1, 2], [2, 1], [2, 2], [0, 0]], col(1, 1, 1, 0), [3, 3, 0.6, 0.06], [0, 1]),
        ([[1, 2], [2, 1], [3, 0]], None, [3, 3, 3], [0, 1, 2]),  # mutually non-dominated
        ([[5, 5]], None, [1], [0]),
        ([[5, 5]], col(0), [0.1], []),
        ([[1, 1], [2, 2], [3, 3]], col(0, 0, 0), [0.1, 0.1, 0.1], []),  # all infeasible
        ([[2, 2], [2, 2], [3, 3]], None, [3, 3, 0.75], [0, 1]),  # equal rows both survive
        ([[1, 2], [np.nan, 0], [2, 2]], None, [2, 0.05, 0.5], [0]),  # NaN row: infeasible, 0.1 x 2 / 4
        ([[0, 0], [1, 2], [2, 1]], col(0, 1, 1), [0.1, 2, 2], [1, 2]),  # an infeasible row eliminates nobody
        ([[3], [1], [2], [1]], None, [0.8, 4, 0.8, 4], [1, 3]),  # one objective
        (np.zeros((3, 0)), None, [3, 3, 3], [0, 1, 2]),  # no objective
    ],
)
def test_examples(ObjV, LegV, fitness, front):
    FitnV, frontIdx = paretosweep(np.array(ObjV, dtype=float), LegV)
    assert FitnV.dtype == np.float64 and FitnV.shape == (len(fitness), 1)
    assert np.array_equal(FitnV, np.array(fitness).reshape(-1, 1))
    assert frontIdx.dtype == np.intp and frontIdx.tolist() == front


def test_one_dimensional_objv_fails_only_when_some_row_is_feasible():
    LegV = np.ones((3, 1))
    with pytest.raises(AxisError):
        paretosweep(np.array([1.0, np.nan, 2.0]), LegV)
    assert LegV.ravel().tolist() == [1, 0, 1]  # written before the failure
    FitnV, frontIdx = paretosweep(np.array([1.0, np.nan]), col(0, 1))  # nobody takes a turn
    assert FitnV.ravel().tolist() == [0.1, 0.1] and frontIdx.tolist() == []


def assert_same(ObjV, LegV):
    L1 = None if LegV is None else LegV.copy()
    L2 = None if LegV is None else LegV.copy()
    got = paretosweep(ObjV, L1)
    want = paretosweep_numpy(ObjV, L2)
    assert got[0].dtype == want[0].dtype and got[1].dtype == want[1].dtype
    assert np.array_equal(got[0], want[0]) and np.array_equal(got[1], want[1])
    if LegV is not None:
        assert np.array_equal(L1, L2, equal_nan=True) and L1.dtype == L2.dtype


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES + ["complex128"])
@pytest.mark.parametrize("M", [1, 2, 3, 4, 5, 9])
def test_matches_transcription_on_generated_populations(dtype, M):
    rs = np.random.RandomState(abs(hash((dtype, M, "sweep"))) % 2**31)
    for trial in range(9):
        N = int(rs.choice([0, 1, 2, 3, 7, 40, 150, 300]))
        ObjV = population(rs, N, M, dtype, ["ties", "spread", "front"][trial % 3])
        LegV = feasibility(rs, N) if trial % 2 else None
        assert_same(ObjV, LegV)


@pytest.mark.parametrize("M", [2, 3, 4, 6])
def test_large_fronts_match_transcription(M):
    # Fronts of several hundred rows, past the block sizes of the sort, and populations large
    # enough for the strong-row filter of the first front.
    rs = np.random.RandomState(M)
    for shape in ["front", "spread", "ties"]:
        assert_same(population(rs, 600, M, "float64", shape), None)


@pytest.mark.parametrize("M", [2, 3, 4, 5])
def test_first_front_around_the_filter_and_block_sizes(M):
    # Spread-out rows (a strong row drops most of them), fronts, duplicated rows and infinite
    # values, at sizes on both sides of the small-population and sample sizes.
    rs = np.random.RandomState(40 + M)
    for N in [15, 16, 33, 63, 64, 100, 511, 513, 1500]:
        for shape in ["spread", "front"]:
            X = population(rs, N, M, "float64", shape)
            X = np.where(np.isnan(X), 0.5, X)
            X[rs.rand(N, M) < 0.02] = np.inf
            X[rs.rand(N, M) < 0.02] = -np.inf
            X[rs.randint(0, N, N // 10)] = X[rs.randint(0, N, N // 10)]
            assert_same(X, None)


def test_agrees_with_paretocount_on_large_populations():
    # Without infeasible rows the front is the rows that nothing dominates (count 0).
    for ObjV in [two_fronts(17000, 4), two_fronts(17000, 2), np.random.RandomState(3).rand(40000, 5)]:
        FitnV, frontIdx = paretosweep(ObjV)
        assert np.array_equal(frontIdx, paretocount(ObjV)[1])
