"""paretosweep: behaviours, errors, and agreement with the NumPy transcription."""

import os

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, output_without_avx2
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


def rows_near_in_float(rs, N, M, kind):
    """Rows that the first front's AVX2 pass, which compares the columns rounded to float
    before it compares doubles, could get wrong: values equal as floats but not as doubles,
    beyond the float range, too small for it, and exact ties."""
    if kind == "equal as floats":
        return 1.0 + rs.randint(0, 4, (N, M)) * 2.0**-40
    if kind == "beyond the float range":
        values = [-np.inf, -1e300, -3.5e38, -3.4e38, 0.0, 3.4e38, 3.4028235e38, 3.5e38, 1e300, np.inf]
        return rs.choice(values, (N, M)) * (1.0 + (rs.rand(N, M) < 0.3) * 2.0**-30)
    if kind == "too small for floats":
        return rs.choice([-1.0, 1.0], (N, M)) * rs.choice([0.0, 5e-324, 1e-310, 1e-45, 1.4e-45, 1e-40, 1e-38], (N, M))
    return np.round(rs.rand(N, M), 1)


FLOAT_EDGE_KINDS = ["equal as floats", "beyond the float range", "too small for floats", "rounded"]


@pytest.mark.parametrize("kind", FLOAT_EDGE_KINDS)
def test_first_front_of_rows_near_in_float_matches_transcription(kind):
    # Four to eleven objectives up to 512 distinct rows take the member-by-member pass.
    rs = np.random.RandomState(len(kind))
    for M in range(4, 12):
        for N in [5, 17, 100, 255, 512]:
            assert_same(rows_near_in_float(rs, N, M, kind), None)


def test_the_sse2_form_of_the_first_front_pass_gives_the_same_fronts():
    """Few rows of four to ten objectives are compared sixteen members at a time, rounded to
    float, where the processor has AVX2; EVOLAB_NO_AVX2 keeps the doubles, two at a time."""
    code = (
        "import numpy as np\n"
        "from test_paretosweep import FLOAT_EDGE_KINDS, rows_near_in_float\n"
        "from evolab.paretosweep import paretosweep\n"
        "for kind in FLOAT_EDGE_KINDS + ['spread']:\n"
        "    rs = np.random.RandomState(7)\n"
        "    for M in range(4, 12):\n"
        "        for N in [5, 100, 255, 512]:\n"
        "            X = rs.rand(N, M) if kind == 'spread' else rows_near_in_float(rs, N, M, kind)\n"
        "            print(kind, M, N, paretosweep(X)[1].tolist())\n"
    )
    there, errors = output_without_avx2(f"import sys\nsys.path.insert(0, {os.path.dirname(__file__)!r})\n" + code)
    here = []
    for kind in FLOAT_EDGE_KINDS + ["spread"]:
        rs = np.random.RandomState(7)
        for M in range(4, 12):
            for N in [5, 100, 255, 512]:
                X = rs.rand(N, M) if kind == "spread" else rows_near_in_float(rs, N, M, kind)
                here.append(f"{kind} {M} {N} {paretosweep(X)[1].tolist()}")
    assert there == here, errors


def test_agrees_with_paretocount_on_large_populations():
    # Without infeasible rows the front is the rows that nothing dominates (count 0).
    for ObjV in [two_fronts(17000, 4), two_fronts(17000, 2), np.random.RandomState(3).rand(40000, 5)]:
        FitnV, frontIdx = paretosweep(ObjV)
        assert np.array_equal(frontIdx, paretocount(ObjV)[1])
