"""archivemerge: merging a population into a Pareto archive."""

import warnings

import numpy as np
import pytest
from conftest import layouts
from transcriptions.archive import MSG_FRONT, MSG_LEGV, MSG_OBJV, MSG_PHEN, MSG_ROWS
from transcriptions.archive import archivemerge as archivemerge_numpy

from evolab.archivemerge import archivemerge


def merge(ObjV, NDSetObjV, FitnV=None, frontIdx=None, LegV=None):
    """Population and archive whose decision rows are their own row numbers, for readable results."""
    ObjV = np.asarray(ObjV, dtype=float).reshape(-1, 2) if np.ndim(ObjV) < 2 else np.asarray(ObjV)
    NDSetObjV = np.asarray(NDSetObjV, dtype=float).reshape(-1, ObjV.shape[1])
    Phen = np.arange(ObjV.shape[0], dtype=float).reshape(-1, 1) + 100
    NDSet = np.arange(NDSetObjV.shape[0], dtype=float).reshape(-1, 1)
    if FitnV is None:
        FitnV = np.ones((ObjV.shape[0], 1))
    return archivemerge(Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx, LegV)


def labels(result):
    return result[1][:, 0].tolist()


# ---- the documented behaviours, on small exact examples ----


def test_empty_archive_takes_every_individual_and_leaves_fitness_alone():
    ObjV = np.array([[1.0, 1.0], [2.0, 2.0], [0.0, 3.0]])  # row 0 dominates row 1
    F = np.array([[3.0], [2.0], [1.0]])
    r = merge(ObjV, np.zeros((0, 2)), F)
    assert labels(r) == [100, 101, 102]
    assert np.array_equal(r[2], ObjV)
    assert r[3] == 0 and type(r[3]) is int
    assert r[0] is F and F[:, 0].tolist() == [3.0, 2.0, 1.0]


@pytest.mark.parametrize("Nind, factor", [(1, 0.5), (4, 0.8)])
def test_duplicate_is_counted_and_scaled_by_nind_over_nind_plus_one(Nind, factor):
    ObjV = np.full((Nind, 2), 5.0)
    ObjV[0] = [1.0, 2.0]
    archive = np.array([[1.0, 2.0], [0.0, 9.0]])
    r = merge(ObjV, archive, frontIdx=np.array([0]))
    assert r[3] == 1
    assert r[0][0, 0] == factor
    assert labels(r) == [0, 1]  # the member stays, the individual is not added


def test_equal_decisions_with_other_objectives_are_not_duplicates():
    Phen = np.array([[7.0]])
    NDSet = np.array([[7.0]])
    r = archivemerge(Phen, np.array([[1.0, 3.0]]), np.ones((1, 1)), NDSet, np.array([[3.0, 1.0]]))
    assert r[3] == 0 and r[1].tolist() == [[7.0], [7.0]]


def test_dominated_by_three_members_is_scaled_by_nind_over_nind_plus_three():
    archive = [[0.0, 1.0], [1.0, 0.0], [0.5, 0.5], [1.0, 9.5]]
    ObjV = np.array([[2.0, 2.0], [0.0, 0.0], [9.0, 9.0], [8.0, 8.0]])
    r = merge(ObjV, archive, frontIdx=np.array([0]))
    assert r[0][0, 0] == 1 / (1 + 3 / 4)
    assert labels(r) == [0, 1, 2, 3]


def test_dominating_two_members_removes_them_and_comes_last():
    archive = [[0.0, 5.0], [2.0, 2.0], [5.0, 0.0], [3.0, 3.0]]
    r = merge([[1.0, 1.0]], archive)
    assert labels(r) == [0, 2, 100]
    assert r[2].tolist() == [[0.0, 5.0], [5.0, 0.0], [1.0, 1.0]]
    assert r[0][0, 0] == 1.0


def test_member_removed_by_an_earlier_individual_no_longer_counts():
    archive = [[2.0, 2.0]]
    ObjV = [[1.0, 1.0], [3.0, 3.0], [1.5, 2.5]]  # row 2 was dominated only by the removed member
    r = merge(ObjV, archive, frontIdx=np.array([0, 2]))
    assert labels(r) == [100, 102]
    assert r[0][:, 0].tolist() == [1.0, 1.0, 1.0]


def test_accepted_individuals_are_not_compared_with_each_other():
    r = merge([[1.0, 1.0], [2.0, 2.0], [1.0, 1.0]], np.zeros((0, 2)))
    assert labels(r) == [100, 101, 102] and r[3] == 0


def test_repeated_index_is_processed_again():
    r = merge([[1.0, 1.0], [0.0, 3.0]], [[5.0, 5.0]], frontIdx=np.array([0, 0, 1]))
    assert labels(r) == [100, 100, 101]
    F = np.ones((2, 1))
    r = merge([[1.0, 1.0], [6.0, 6.0]], [[5.0, 5.0]], F, frontIdx=np.array([1, 1]))
    assert F[1, 0] == (1 / (1 + 1 / 2)) ** 2 and labels(r) == [0]


def test_negative_indices_mean_what_numpy_indexing_makes_of_them():
    F = np.ones((3, 1))
    r = merge([[1.0, 1.0], [2.0, 2.0], [9.0, 9.0]], [[5.0, 5.0]], F, frontIdx=np.array([-1, -3], dtype=np.int8))
    assert labels(r) == [100] and r[2].tolist() == [[1.0, 1.0]]
    assert F[:, 0].tolist() == [1.0, 1.0, 1 / (1 + 1 / 3)]


def test_result_keeps_incoming_order_then_acceptance_order():
    archive = [[0.0, 9.0], [4.0, 4.0], [9.0, 0.0], [5.0, 5.0], [1.0, 8.0]]
    ObjV = [[7.0, 0.5], [3.0, 3.5], [0.5, 8.5]]
    r = merge(ObjV, archive, frontIdx=np.array([2, 0, 1]))
    assert labels(r) == [0, 2, 4, 102, 100, 101]


def test_all_infeasible_changes_nothing():
    archive = [[1.0, 1.0], [0.0, 2.0]]
    F = np.ones((2, 1))
    r = merge([[0.0, 0.0], [1.0, 1.0]], archive, F, LegV=np.zeros((2, 1), dtype=int))
    assert labels(r) == [0, 1] and r[3] == 0 and F[:, 0].tolist() == [1.0, 1.0]


def test_infeasible_individuals_take_no_part():
    r = merge([[0.0, 0.0], [2.0, 2.0], [0.5, 3.0]], [[1.0, 1.0]], LegV=np.array([[0.0], [1.0], [np.nan]]))
    # row 0 would remove the member; row 1 is dominated; a NaN flag is not 0: row 2 joins
    assert labels(r) == [0, 102]


def test_frontidx_given_as_empty_array_returns_the_archive():
    r = merge([[0.0, 0.0]], [[1.0, 1.0]], frontIdx=np.array([]))
    assert labels(r) == [0] and r[3] == 0


def test_nan_rows_neither_remove_nor_count():
    archive = [[np.nan, 0.0], [3.0, 3.0]]
    r = merge([[1.0, np.nan], [2.0, 2.0], [4.0, 4.0]], archive)
    # row 1 removes [3, 3]; row 2 is not dominated by the member holding a NaN
    assert labels(r) == [0, 100, 101, 102]
    assert r[0][:, 0].tolist() == [1.0, 1.0, 1.0]


# ---- validation: messages and their order, and the errors the interpreter or NumPy raise ----

A2 = np.zeros((2, 2))

VALIDATION = [
    ("rows of ObjV", (np.zeros((3, 2)), np.zeros((2, 2)), np.ones((3, 1)), A2, A2), RuntimeError, MSG_ROWS),
    ("rows of FitnV", (np.zeros((3, 2)), np.zeros((3, 2)), np.ones((2, 1)), A2, A2), RuntimeError, MSG_ROWS),
    ("rows before Phen columns", (np.zeros((3, 1)), np.zeros((2, 2)), np.ones((3, 1)), A2, A2), RuntimeError, MSG_ROWS),
    ("Phen columns", (np.zeros((3, 1)), np.zeros((3, 2)), np.ones((3, 1)), A2, A2), RuntimeError, MSG_PHEN),
    (
        "Phen columns before ObjV columns",
        (np.zeros((3, 1)), np.zeros((3, 3)), np.ones((3, 1)), A2, A2),
        RuntimeError,
        MSG_PHEN,
    ),
    ("ObjV columns", (np.zeros((3, 2)), np.zeros((3, 3)), np.ones((3, 1)), A2, A2), RuntimeError, MSG_OBJV),
    (
        "FitnV not read when ObjV disagrees",
        (np.zeros((3, 2)), np.zeros((2, 2)), [1, 2, 3], A2, A2),
        RuntimeError,
        MSG_ROWS,
    ),
    ("FitnV without shape", (np.zeros((3, 2)), np.zeros((3, 2)), [1, 2, 3], A2, A2), AttributeError, None),
    ("one-dimensional Phen", (np.zeros(3), np.zeros((3, 2)), np.ones((3, 1)), A2, A2), IndexError, None),
    (
        "one-dimensional NDSetObjV",
        (np.zeros((3, 2)), np.zeros((3, 2)), np.ones((3, 1)), A2, np.zeros(2)),
        IndexError,
        None,
    ),
]


@pytest.mark.parametrize("name, args, exc, text", VALIDATION, ids=[c[0] for c in VALIDATION])
def test_validation_order_and_errors(name, args, exc, text):
    for fn in (archivemerge, archivemerge_numpy):
        with pytest.raises(exc) as info:
            fn(*args)
        if text is not None:
            assert str(info.value) == text


def test_frontidx_must_be_exactly_an_ndarray():
    ok = (np.zeros((2, 2)), np.zeros((2, 2)), np.ones((2, 1)), A2, A2)
    for bad in ([0, 1], np.array([0, 1]).view(np.matrix), (0,)):
        with pytest.raises(RuntimeError) as info:
            archivemerge(*ok, bad)
        assert str(info.value) == MSG_FRONT


@pytest.mark.parametrize(
    "LegV, exc",
    [
        ([[1], [1]], RuntimeError),
        (np.ones((2, 2)), RuntimeError),
        (np.ones((3, 1)), RuntimeError),
        (np.ones(2), IndexError),
    ],
)
def test_legv_tests(LegV, exc):
    ok = (np.zeros((2, 2)), np.zeros((2, 2)), np.ones((2, 1)), A2, A2, None)
    with pytest.raises(exc) as info:
        archivemerge(*ok, LegV)
    if exc is RuntimeError:
        assert str(info.value) == MSG_LEGV


def same_values(a, b):
    """Same dtype, shape and values, NaN and the sign of zero included (long double padding aside)."""
    a, b = np.asarray(a), np.asarray(b)
    if a.dtype != b.dtype or a.shape != b.shape:
        return False
    if a.dtype.kind == "O":
        return all(x == y or (x != x and y != y) for x, y in zip(a.ravel(), b.ravel()))
    if a.dtype.kind in "fc" and a.dtype.itemsize in (12, 16, 24, 32) and a.dtype != np.complex128:
        return np.array_equal(a, b, equal_nan=True) and np.array_equal(np.signbit(a.real), np.signbit(b.real))
    return a.tobytes() == b.tobytes()


def same_error(call_a, call_b):
    errors = []
    for fn in (call_a, call_b):
        with pytest.raises(Exception) as info:
            fn()
        errors.append(info.value)
    assert type(errors[0]) is type(errors[1]) and str(errors[0]) == str(errors[1])
    return errors[0]


@pytest.mark.parametrize(
    "frontIdx, LegV",
    [
        (np.array([0, 5]), None),
        (np.array([0, -4]), None),
        (np.array([0, 5]), np.ones((3, 1))),
        (np.array([0.0, 1.0]), None),
        (np.array([0.0, 1.0]), np.ones((3, 1))),
        (np.array([], dtype=float), np.ones((3, 1))),
        (np.array([0, 2**64 - 1], dtype=np.uint64), None),
        (np.array(1), None),
    ],
)
def test_bad_frontidx_raises_numpys_error_after_the_entries_before_it(frontIdx, LegV):
    ObjV = np.array([[3.0, 3.0], [1.0, 1.0], [2.0, 2.0]])
    args = lambda F: (np.zeros((3, 1)), ObjV, F, np.zeros((1, 1)), np.array([[2.5, 2.5]]), frontIdx, LegV)
    F1, F2 = np.ones((3, 1)), np.ones((3, 1))
    same_error(lambda: archivemerge(*args(F1)), lambda: archivemerge_numpy(*args(F2)))
    assert np.array_equal(F1, F2)
    if LegV is None and frontIdx.ndim == 1 and frontIdx.dtype.kind in "iu":
        assert F1[0, 0] == 0.75  # the entry before the bad one was processed


@pytest.mark.parametrize("NDSetObjV", [np.zeros((1, 2)), np.zeros((0, 2))])
@pytest.mark.parametrize("frontIdx", [None, np.array([], dtype=int)])
def test_archive_matrices_of_different_row_counts(NDSetObjV, frontIdx):
    args = lambda: (np.zeros((2, 1)), np.ones((2, 2)), np.ones((2, 1)), np.zeros((2, 1)), NDSetObjV, frontIdx)
    e = same_error(lambda: archivemerge(*args()), lambda: archivemerge_numpy(*args()))
    assert isinstance(e, IndexError)


@pytest.mark.parametrize("dtype", ["int64", "int8", "bool", "uint32"])
def test_integer_fitness_gets_numpys_casting_error(dtype):
    args = lambda F: (np.zeros((2, 1)), np.array([[2.0, 2.0], [1.0, 1.0]]), F, np.zeros((1, 1)), np.array([[1.0, 1.0]]))
    F1, F2 = np.ones((2, 1), dtype=dtype), np.ones((2, 1), dtype=dtype)
    e = same_error(lambda: archivemerge(*args(F1)), lambda: archivemerge_numpy(*args(F2)))
    assert isinstance(e, TypeError)


def test_read_only_fitness_gets_numpys_error():
    F = np.ones((2, 1))
    F.flags.writeable = False
    e = same_error(
        lambda: archivemerge(
            np.zeros((2, 1)), np.array([[2.0, 2.0], [1.0, 1.0]]), F, np.zeros((1, 1)), np.array([[1.0, 1.0]])
        ),
        lambda: archivemerge_numpy(
            np.zeros((2, 1)), np.array([[2.0, 2.0], [1.0, 1.0]]), F, np.zeros((1, 1)), np.array([[1.0, 1.0]])
        ),
    )
    assert isinstance(e, ValueError)


@pytest.mark.parametrize("dtype", ["float16", "float32", "float64", "longdouble", "complex64"])
@pytest.mark.parametrize("shape", [(3, 1), (3,), (3, 2)])
def test_fitness_scaled_in_place_with_numpys_rounding(dtype, shape):
    ObjV = np.array([[2.0, 2.0], [1.0, 1.0], [3.0, 3.0]])
    archive = np.array([[1.0, 1.0], [0.5, 1.5], [1.5, 0.5]])
    F1 = (np.arange(6).reshape(3, 2)[:, : shape[1] if len(shape) > 1 else 1] * 0.37 + 0.3).astype(dtype).reshape(shape)
    F2 = F1.copy()
    r = archivemerge(np.zeros((3, 1)), ObjV, F1, np.zeros((3, 1)), archive)
    archivemerge_numpy(np.zeros((3, 1)), ObjV, F2, np.zeros((3, 1)), archive)
    assert r[0] is F1 and F1.dtype == np.dtype(dtype)
    assert same_values(F1, F2)


def test_fitness_that_is_a_view_of_objv_is_read_back_by_later_individuals():
    ObjV = np.array([[4.0, 2.0], [3.0, 2.0], [3.5, 9.0]])
    F1, F2 = ObjV.copy(), ObjV.copy()
    archive = np.array([[3.0, 1.0], [2.0, 3.0]])
    r = archivemerge(np.zeros((3, 1)), F1, F1[:, :1], np.zeros((2, 1)), archive)
    s = archivemerge_numpy(np.zeros((3, 1)), F2, F2[:, :1], np.zeros((2, 1)), archive)
    assert np.array_equal(F1, F2) and np.array_equal(r[2], s[2]) and r[3] == s[3]


def test_unsigned_64_bit_frontidx_is_an_index_like_any_other():
    r = merge([[1.0, 1.0], [0.0, 5.0]], [[3.0, 3.0]], frontIdx=np.array([1, 0], dtype=np.uint64))
    assert labels(r) == [101, 100]


def test_inputs_other_than_fitness_are_not_changed():
    rs = np.random.RandomState(3)
    arrays = [
        rs.randint(0, 3, (6, 2)).astype(float),
        rs.randint(0, 3, (6, 2)).astype(float),
        rs.rand(6, 2),
        rs.rand(6, 2),
        np.array([0, 2, 2, 5]),
        rs.randint(0, 2, (6, 1)),
    ]
    copies = [a.copy() for a in arrays]
    for a in arrays:
        a.flags.writeable = False
    Phen, ObjV, NDSet, NDSetObjV, frontIdx, LegV = arrays
    archivemerge(Phen, ObjV, np.ones((6, 1)), NDSet, NDSetObjV, frontIdx, LegV)
    assert all(np.array_equal(a, c) for a, c in zip(arrays, copies))


# ---- mended: an empty population ----


@pytest.mark.parametrize("LegV", [None, np.ones((0, 1))])
def test_empty_population_merges_nothing(LegV):
    NDSet = np.array([[1.0, 2.0], [3.0, 4.0]])
    NDSetObjV = np.array([[0.0, 1.0], [1.0, 0.0]])
    F = np.ones((0, 1))
    r = archivemerge(np.zeros((0, 2)), np.zeros((0, 2)), F, NDSet, NDSetObjV, None, LegV)
    assert r[0] is F and r[3] == 0
    assert np.array_equal(r[1], NDSet) and r[1] is not NDSet
    assert np.array_equal(r[2], NDSetObjV) and r[2] is not NDSetObjV


# ---- against the NumPy transcription ----

OBJ_DTYPES = ["float64", "float32", "float16", "longdouble", "int64", "int8", "uint8", "uint64", "bool", "complex128"]


def generated(rs, obj_dtype, nd_dtype=None):
    n, A, M = rs.randint(0, 9), rs.randint(0, 9), rs.randint(1, 4)
    levels = rs.randint(1, 4)
    ObjV = rs.randint(0, levels + 1, (n, M))
    NDSetObjV = rs.randint(0, levels + 1, (A, M))
    if n and A and rs.rand() < 0.3:  # exact duplicates of members
        k = rs.randint(1, n + 1)
        ObjV[:k] = NDSetObjV[rs.randint(0, A, k)]
    ObjV, NDSetObjV = ObjV.astype(obj_dtype), NDSetObjV.astype(nd_dtype or obj_dtype)
    for X in (ObjV, NDSetObjV):
        if X.dtype.kind in "fc" and X.size and rs.rand() < 0.2:
            X.flat[rs.randint(X.size)] = np.nan
    frontIdx = None
    if n and rs.rand() < 0.5:
        frontIdx = rs.randint(-n, n, rs.randint(0, 2 * n)).astype(rs.choice(["int64", "int32", "int8", "intp"]))
    LegV = rs.randint(0, 2, (n, 1)).astype(rs.choice(["int64", "float64", "bool"])) if rs.rand() < 0.4 else None
    Phen = rs.rand(n, 2)
    NDSet = rs.randint(0, 5, (A, 2))
    FitnV = rs.rand(n, 1) + 0.5
    return Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx, LegV


def compare_with_transcription(args):
    Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx, LegV = args
    F1, F2 = FitnV.copy(), FitnV.copy()
    outcomes = []
    for fn, F in ((archivemerge, F1), (archivemerge_numpy, F2)):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("error")
                outcomes.append(fn(Phen, ObjV, F, NDSet, NDSetObjV, frontIdx, LegV))
        except Exception as e:  # noqa: BLE001 - both sides must fail alike
            outcomes.append(e)
    ours, ref = outcomes
    assert same_values(F1, F2)
    if isinstance(ref, Exception) or isinstance(ours, Exception):
        assert type(ours) is type(ref) and str(ours) == str(ref)
        return
    assert ours[0] is F1 and type(ours[3]) is int and ours[3] == ref[3]
    for a, b in zip(ours[1:3], ref[1:3]):
        assert same_values(a, b)


@pytest.mark.parametrize("obj_dtype", OBJ_DTYPES)
def test_matches_transcription_on_generated_inputs(obj_dtype):
    rs = np.random.RandomState(sum(map(ord, obj_dtype)))
    for trial in range(150):
        args = generated(rs, obj_dtype)
        try:
            compare_with_transcription(args)
        except AssertionError as e:
            raise AssertionError(f"{obj_dtype} trial {trial}: {args}") from e


@pytest.mark.parametrize(
    "pair",
    [
        ("int64", "uint64"),
        ("int8", "uint64"),
        ("int64", "float64"),
        ("float16", "int16"),
        ("float32", "float64"),
        ("bool", "float16"),
        ("int32", "complex64"),
        ("uint64", "longdouble"),
    ],
)
def test_matches_transcription_with_mixed_objective_dtypes(pair):
    rs = np.random.RandomState(7)
    for _trial in range(80):
        args = generated(rs, *pair)
        compare_with_transcription(args)


def test_64_bit_integers_compare_exactly_where_numpy_does():
    big = np.array([[2**63 + 1, 0], [2**53 + 1, 0]], dtype=np.uint64)
    for other in (np.array([[2**63 - 1, 0], [2**53, 0]], dtype=np.int64), np.array([[2.0**63, 0], [2.0**53, 0]])):
        compare_with_transcription((np.zeros((2, 1)), big, np.ones((2, 1)), np.zeros((2, 1)), other, None, None))
        compare_with_transcription((np.zeros((2, 1)), other, np.ones((2, 1)), np.zeros((2, 1)), big, None, None))


def test_matches_transcription_in_every_layout():
    rs = np.random.RandomState(11)
    for _trial in range(40):
        Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx, LegV = generated(rs, rs.choice(["float64", "int16", "float32"]))
        for (_, o), (_, s) in zip(layouts(ObjV), layouts(NDSetObjV)):
            compare_with_transcription((Phen, o, FitnV, NDSet, s, frontIdx, LegV))
        for _, F in layouts(FitnV):
            compare_with_transcription((Phen, ObjV, F, NDSet, NDSetObjV, frontIdx, LegV))
        if frontIdx is not None:
            for _, f in layouts(frontIdx.reshape(-1, 1)):
                compare_with_transcription((Phen, ObjV, FitnV, NDSet, NDSetObjV, f.reshape(-1), LegV))


@pytest.mark.parametrize("odd", ["3-d objectives", "2-d frontIdx", "bool frontIdx", "object objectives"])
def test_matches_transcription_on_inputs_outside_the_arrays_read_natively(odd):
    rs = np.random.RandomState(5)
    for _trial in range(40):
        Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx, LegV = generated(rs, "float64")
        if odd == "3-d objectives":
            ObjV, NDSetObjV = ObjV[:, :, None], NDSetObjV[:, :, None]
        elif odd == "2-d frontIdx":
            frontIdx = np.arange(ObjV.shape[0]).reshape(-1, 1)
        elif odd == "bool frontIdx":
            frontIdx = np.ones(ObjV.shape[0], dtype=bool)
        else:
            ObjV, NDSetObjV = ObjV.astype(object), NDSetObjV.astype(object)
        compare_with_transcription((Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx, LegV))


def test_larger_archives_match_transcription():
    rs = np.random.RandomState(2)
    for M in (1, 2, 3, 5):
        W = np.abs(rs.randn(300, M))
        NDSetObjV = np.round(W / np.linalg.norm(W, axis=1, keepdims=True), 2)
        ObjV = np.round(np.abs(rs.randn(200, M)) * 0.6, 2)
        ObjV[:40] = NDSetObjV[rs.randint(0, 300, 40)]
        compare_with_transcription((rs.rand(200, 3), ObjV, rs.rand(200, 1), rs.rand(300, 3), NDSetObjV, None, None))
