"""paretocount: behaviours, errors, and agreement with the NumPy transcription."""

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES
from fronts_data import population
from transcriptions.pareto import paretocount as paretocount_numpy

from evolab.paretocount import paretocount


def col(*values):
    return np.array(values, dtype=float).reshape(-1, 1)


@pytest.mark.parametrize(
    "ObjV, LegV, fitness, front",
    [
        ([[1, 2], [2, 1], [2, 2]], None, [3, 3, 1], [0, 1]),
        ([[1, 2], [2, 1], [3, 0]], None, [3, 3, 3], [0, 1, 2]),  # mutually non-dominated
        ([[5, 5]], None, [1], [0]),
        ([[5, 5]], col(0), [0.1], [0]),
        ([[1, 1], [2, 2], [3, 3]], col(0, 0, 0), [0.1, 0.1, 0.1], [0, 1, 2]),  # all infeasible
        # an infeasible row dominating feasible rows does not count; it is still in the front
        ([[0, 0], [1, 2], [2, 1]], col(0, 1, 1), [0.1, 2, 2], [0, 1, 2]),
        ([[2, 2], [2, 2], [3, 3]], None, [3, 3, 1], [0, 1]),  # equal rows do not count
        ([[1, 2], [np.nan, 0], [2, 2]], None, [2, 0.1, 1], [0, 1]),  # NaN row: infeasible, in the front
        ([[3], [1], [2], [1]], None, [1, 4, 4 / 3, 4], [1, 3]),  # one objective
        (np.zeros((3, 0)), None, [3, 3, 3], [0, 1, 2]),  # no objective
    ],
)
def test_examples(ObjV, LegV, fitness, front):
    FitnV, frontIdx = paretocount(np.array(ObjV, dtype=float), LegV)
    assert FitnV.dtype == np.float64 and FitnV.shape == (len(fitness), 1)
    assert np.array_equal(FitnV, np.array(fitness).reshape(-1, 1))
    assert frontIdx.dtype == np.intp and frontIdx.tolist() == front


def assert_same(ObjV, LegV):
    L1 = None if LegV is None else LegV.copy()
    L2 = None if LegV is None else LegV.copy()
    got = paretocount(ObjV, L1)
    want = paretocount_numpy(ObjV, L2)
    assert got[0].dtype == want[0].dtype and got[1].dtype == want[1].dtype
    assert np.array_equal(got[0], want[0]) and np.array_equal(got[1], want[1])
    if LegV is not None:
        assert np.array_equal(L1, L2, equal_nan=True)


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
@pytest.mark.parametrize("M", [1, 2, 3, 5])
def test_matches_transcription_on_generated_populations(dtype, M):
    rs = np.random.RandomState(abs(hash((dtype, M))) % 2**31)
    for trial in range(12):
        N = int(rs.choice([0, 1, 2, 3, 7, 40, 150]))
        ObjV = population(rs, N, M, dtype, "ties" if trial % 2 == 0 else "spread")
        LegV = None
        if trial % 3:
            LegV = (rs.rand(N, 1) < 0.8).astype(rs.choice(["float64", "int8", "bool", "float32"]))
        assert_same(ObjV, LegV)


@pytest.mark.parametrize("M", [3, 4, 8])
@pytest.mark.parametrize("ties", [False, True])
def test_large_populations_match_transcription(M, ties):
    # large enough for the chunked counting to have whole chunks below a row
    rs = np.random.RandomState(M * 2 + ties)
    ObjV = population(rs, 1300, M, "float64", "ties" if ties else "spread")
    LegV = (rs.rand(1300, 1) < 0.9).astype(float)
    assert_same(ObjV, LegV)
