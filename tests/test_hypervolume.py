"""hypervolume and hvcontrib: exact fixtures, the exact transcription on tiny sets, moocore,
pymoo and pygmo on random and degenerate sets, row order, dtypes and layouts, errors."""

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts, output_without_avx2
from transcriptions import indicators as T

from evolab.hvcontrib import hvcontrib
from evolab.hypervolume import hypervolume

try:
    import moocore
except ImportError:  # (Python 3.9: no moocore) only the comparisons with it are skipped
    moocore = None

needs_moocore = pytest.mark.skipif(moocore is None, reason="moocore is not installed")


def front(rs, n, m):
    """n points on the unit sphere's positive orthant: mutually non-dominated."""
    X = np.abs(rs.randn(n, m)) + 1e-3
    return X / np.linalg.norm(X, axis=1, keepdims=True)


def dyadic(rs, n, m, lo=0, hi=8):
    """Halves in [lo/2, hi/2): ties, duplicates and dominated rows, arithmetic exact in binary."""
    return rs.randint(lo, hi, size=(n, m)) / 2.0


# (ObjV, refPoint, hypervolume, contributions): values worked out by hand
FIXTURES = [
    ([[3], [1], [2], [1.5]], [4], 3.0, [0, 0.5, 0, 0]),
    ([[1, 3], [2, 2], [3, 1]], [4, 4], 6.0, [1, 1, 1]),
    ([[1, 1], [1, 1]], [2, 2], 1.0, [0, 0]),  # duplicates: both 0
    ([[1, 1], [1.5, 1.5]], [2, 2], 1.0, [0.75, 0]),  # a row dominated by one row alone
    ([[1, 1], [1.5, 1.5], [1.25, 1.75]], [2, 2], 1.0, [0.6875, 0, 0]),
    ([[2, 1], [1, 2], [1, 1.5]], [2, 2], 0.5, [0, 0, 0.5]),  # rows on the boundary add nothing
    ([[1, np.inf], [0.5, 1]], [2, 2], 1.5, [0, 1.5]),  # +inf: outside the box
    ([[0, 0, 1], [0, 1, 0], [1, 0, 0]], [2, 2, 2], 7.0, [1, 1, 1]),
    ([[0, 0, 1], [0, 0, 1], [1, 1, 1.5]], [2, 2, 2], 4.0, [0, 0, 0]),
    ([[1, 1, 1], [1.5, 1.5, 1.5]], [2, 2, 2], 1.0, [0.875, 0]),
    ([[0, 0, 0, 1], [1, 0, 0, 0]], [2, 2, 2, 2], 12.0, [4, 4]),
    ([[0, 0, 0, 0, 1], [1, 0, 0, 0, 0], [1, 1, 1, 1, 1]], [2] * 5, 24.0, [8, 8, 0]),
    ([[-1, -1], [0, -3]], [1, 1], 4.0 + 4.0 - 2.0, [2, 2]),  # negative coordinates
    ([[0.0, -0.0], [-0.0, 0.0]], [1, 1], 1.0, [0, 0]),  # -0.0 equals 0.0
]


@pytest.mark.parametrize("ObjV, ref, hv, contrib", FIXTURES, ids=range(len(FIXTURES)))
def test_hand_checked_fixtures(ObjV, ref, hv, contrib):
    X = np.array(ObjV, dtype=float)
    got = hypervolume(X, np.array(ref, dtype=float))
    assert type(got) is float and got == hv
    c = hvcontrib(X, ref)
    assert c.dtype == np.float64 and c.shape == (len(ObjV), 1)
    assert c.ravel().tolist() == [float(v) for v in contrib]
    assert T.hypervolume(X, ref) == hv
    assert T.hvcontrib(X, ref).ravel().tolist() == [float(v) for v in contrib]


@pytest.mark.parametrize("M", [1, 2, 3, 4, 5, 6])
def test_empty_and_outside_sets(M):
    for X in (np.zeros((0, M)), np.full((3, M), 5.0)):
        got = hypervolume(X, [1.0] * M)
        assert type(got) is float and got == 0.0
        c = hvcontrib(X, [1.0] * M)
        assert c.shape == (X.shape[0], 1) and c.dtype == np.float64 and not c.any()


@pytest.mark.parametrize("M", [1, 2, 3, 4, 5, 6])
def test_tiny_sets_equal_inclusion_exclusion(M):
    """Exact arithmetic both sides: equal bit for bit, duplicates and dominated rows included."""
    rs = np.random.RandomState(M)
    for trial in range(60):
        n = rs.randint(0, 8 if M < 6 else 6)
        X = dyadic(rs, n, M)
        ref = rs.randint(4, 9, size=M) / 2.0
        assert hypervolume(X, ref) == T.hypervolume(X, ref), (trial, X.tolist(), ref)
        np.testing.assert_array_equal(hvcontrib(X, ref), T.hvcontrib(X, ref), err_msg=str((trial, X.tolist(), ref)))


def volume_by_slices(X, ref):
    """The volume as the sum over the last objective's distinct values of the depth of each slice
    times the volume of the rows at or below it in the other objectives (one objective fewer,
    another algorithm)."""
    X = X[np.all(X < ref, axis=1)]
    z = np.unique(X[:, -1])
    tops = np.append(z[1:], ref[-1])
    return sum((top - zk) * hypervolume(X[X[:, -1] <= zk, :-1], ref[:-1]) for zk, top in zip(z, tops))


@pytest.mark.parametrize("M", [5, 6])
@pytest.mark.parametrize("kind", ["uniform", "front", "ties"])
def test_many_objectives_equal_slices_of_the_last(M, kind):
    """The slice recursion of five and more objectives, with its thinned limit sets, against
    slices of the last objective; ties: few distinct values (equal coordinates, duplicate rows,
    rows on the reference's boundary)."""
    rs = np.random.RandomState(10 * M + len(kind))
    ref = np.full(M, 1.1 if kind != "ties" else 3.5)
    for n in [30, 150] if M == 5 else [30, 70]:
        X = {"uniform": lambda: rs.rand(n, M), "front": lambda: front(rs, n, M), "ties": lambda: dyadic(rs, n, M)}[
            kind
        ]()
        X = np.vstack([X, X[: n // 5]])[rs.permutation(n + n // 5)]
        want = volume_by_slices(X, ref)
        assert hypervolume(X, ref) == pytest.approx(want, rel=1e-12), n
        if kind == "ties":  # exact on halves
            assert hypervolume(X, ref) == want, n


@pytest.mark.parametrize("M", [4, 5, 6])
@pytest.mark.parametrize("kind", ["halves", "boundary", "front and dominated"])
def test_small_four_objective_sweep_equals_slices(M, kind):
    """Four-objective sets of up to 64 rows (swept with bit masks; the five- and six-objective
    slices' limit sets are such sets), of up to 128 (in fixed arrays) and just beyond each, against
    slices of the last objective:
    duplicates, rows on the reference's boundary (halves up to the reference), rows dominated by
    one row alone (a front's rows moved up a little)."""
    rs = np.random.RandomState(100 * M + len(kind))
    for n in [5, 13, 30, 55, 56, 64, 110, 111] if M == 4 else [20, 60]:  # (55 + 9 duplicates: 64 rows)
        if kind == "halves":
            X, ref = dyadic(rs, n, M), np.full(M, 3.5)
        elif kind == "boundary":
            X, ref = dyadic(rs, n, M, lo=2), rs.randint(4, 8, size=M) / 2.0
        else:
            F = front(rs, n - n // 3, M)
            moved_up = F[: n // 3] + rs.rand(n // 3, M) * 0.05 * (rs.rand(n // 3, M) < 0.5)
            X, ref = np.vstack([F, moved_up]), np.full(M, 1.1)
        X = np.vstack([X, X[: n // 6]])[rs.permutation(n + n // 6)]
        want = volume_by_slices(X, ref)
        got = hypervolume(X, ref)
        if kind == "front and dominated":
            assert got == pytest.approx(want, rel=1e-12), n
        else:  # exact on halves
            assert got == want, (n, X.tolist(), ref.tolist())
        if M == 4 and n <= 13:
            assert got == pytest.approx(T.hypervolume(X, ref), rel=1e-13, abs=0), n
        if M == 4 and n == 5:
            want_c = T.hvcontrib(X, ref)
            if kind == "front and dominated":
                np.testing.assert_allclose(hvcontrib(X, ref), want_c, rtol=1e-9, atol=1e-15)
            else:
                np.testing.assert_array_equal(hvcontrib(X, ref), want_c)
        elif M == 4 and n <= 64:  # hvcontrib's limit sets (mostly dominated) take the same sweep
            without = [hypervolume(np.delete(X, i, axis=0), ref) for i in range(len(X))]
            np.testing.assert_allclose(hvcontrib(X, ref).ravel(), got - np.array(without), rtol=0, atol=1e-12 * got)


def test_the_two_lane_forms_of_the_slices_and_small_sweeps_give_the_same_bits():
    """The five-objective slices and the small four-objective sweeps take four lanes where the
    processor has AVX2; EVOLAB_NO_AVX2 keeps two. Fronts, dominated rows, ties and duplicates,
    rows on the reference's boundary, signed zeros; four to six objectives."""
    code = (
        "import numpy as np\n"
        "from evolab.hypervolume import hypervolume\n"
        "from evolab.hvcontrib import hvcontrib\n"
        "for M in (4, 5, 6):\n"
        "    rs = np.random.RandomState(M)\n"
        "    for n in (6, 40, 64, 65, 130):\n"
        "        F = np.abs(rs.randn(n, M)) + 1e-3\n"
        "        F /= np.linalg.norm(F, axis=1, keepdims=True)\n"
        "        H = rs.randint(0, 8, size=(n, M)) / 4.0\n"
        "        Z = np.where(rs.rand(n, M) < 0.3, -0.0, np.round(rs.rand(n, M), 1))\n"
        "        for X, r in ((F, 1.1), (rs.rand(n, M), 1.0), (H, 1.75), (np.vstack([F, F[: n // 3] + 0.01]), 1.1), (Z, 1.0)):\n"
        "            if M == 6 and n > 64:\n"
        "                continue\n"
        "            c = hvcontrib(X, np.full(M, r)).ravel() if M == 4 and n <= 40 else []\n"
        "            print(M, n, hypervolume(X, np.full(M, r)).hex(), [v.hex() for v in c])\n"
    )
    there, errors = output_without_avx2(code)
    here = []
    for M in (4, 5, 6):
        rs = np.random.RandomState(M)
        for n in (6, 40, 64, 65, 130):
            F = np.abs(rs.randn(n, M)) + 1e-3
            F /= np.linalg.norm(F, axis=1, keepdims=True)
            H = rs.randint(0, 8, size=(n, M)) / 4.0
            Z = np.where(rs.rand(n, M) < 0.3, -0.0, np.round(rs.rand(n, M), 1))
            for X, r in (
                (F, 1.1),
                (rs.rand(n, M), 1.0),
                (H, 1.75),
                (np.vstack([F, F[: n // 3] + 0.01]), 1.1),
                (Z, 1.0),
            ):
                if M == 6 and n > 64:
                    continue
                c = hvcontrib(X, np.full(M, r)).ravel() if M == 4 and n <= 40 else []
                here.append(f"{M} {n} {hypervolume(X, np.full(M, r)).hex()} {[v.hex() for v in c]}")
    assert there == here, errors


@pytest.mark.parametrize("M", [5, 6])
def test_many_objectives_equal_inclusion_exclusion(M):
    """Sets large enough for the slices' limit sets to be thinned, on the exact oracle."""
    rs = np.random.RandomState(50 + M)
    for trial in range(4):
        n = 10 + trial
        X = np.vstack([front(rs, n - 2, M), np.full((1, M), 0.5), np.full((1, M), 0.5)])
        X[rs.rand(n, M) < 0.3] = 0.5  # shared coordinates
        ref = np.full(M, 1.1)
        assert hypervolume(X, ref) == pytest.approx(T.hypervolume(X, ref), rel=1e-13), (trial, X.tolist())
        X = dyadic(rs, n, M, lo=1)
        ref = np.full(M, 3.5)
        assert hypervolume(X, ref) == T.hypervolume(X, ref), (trial, X.tolist())


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
def test_dtypes_and_layouts(dtype):
    rs = np.random.RandomState(7)
    X = rs.randint(0, 6, size=(9, 3)).astype(dtype)
    ref = np.array([5, 6, 5], dtype=dtype) if dtype != "bool" else np.array([2, 2, 2])
    want_hv, want_c = T.hypervolume(X, ref), T.hvcontrib(X, ref)
    for name, Y in layouts(X):
        assert hypervolume(Y, ref) == want_hv, name
        np.testing.assert_array_equal(hvcontrib(Y, ref), want_c, err_msg=name)
    for name, r in layouts(ref.reshape(1, -1)):
        assert hypervolume(X, r) == want_hv, name
        assert hypervolume(X, r.ravel()) == want_hv, name
    assert hypervolume(X, tuple(float(v) for v in ref)) == want_hv
    assert hypervolume(X.tolist(), ref.tolist()) == want_hv


def test_values_read_as_float64():
    """Integers beyond 2^53 and long doubles are rounded to float64 once, as astype does."""
    big = np.array([[2**53 + 1, 0], [0, 2**62 + 12345]], dtype=np.int64)
    ref = [2.0**63, 2.0**63]
    assert hypervolume(big, ref) == hypervolume(big.astype(np.float64), ref)
    ld = np.array([[np.longdouble(1) / 3, 0.5]], dtype=np.longdouble)
    assert hypervolume(ld, [1, 1]) == hypervolume(ld.astype(np.float64), [1, 1])


@needs_moocore
@pytest.mark.parametrize("M", [2, 3, 4, 5, 6])
@pytest.mark.parametrize("kind", ["uniform", "front", "dyadic"])
def test_against_moocore(M, kind):
    rs = np.random.RandomState(100 * M + len(kind))
    sizes = [1, 2, 5, 50, 400] if M <= 4 else [1, 2, 5, 40, 120]
    for n in sizes:
        X = {"uniform": lambda: rs.rand(n, M), "front": lambda: front(rs, n, M), "dyadic": lambda: dyadic(rs, n, M)}[
            kind
        ]()
        ref = np.full(M, 1.1 if kind != "dyadic" else 3.5)
        want = moocore.hypervolume(X, ref=ref)
        assert hypervolume(X, ref) == pytest.approx(want, rel=1e-12, abs=1e-300)
        if n <= 120 or M <= 3:
            got = hvcontrib(X, ref).ravel()
            # moocore counts every row the way hvcontrib does when asked not to ignore dominated
            # ones; where it disagrees (it returns 0 for a few tiny contributions: moocore 0.3.2)
            # moocore's own HV(all) - HV(all but the row) decides
            wc = moocore.hv_contributions(X, ref=ref, ignore_dominated=False)
            for i in np.nonzero(~np.isclose(got, wc, rtol=1e-9, atol=1e-12 * want))[0]:
                assert got[i] == pytest.approx(
                    want - moocore.hypervolume(np.delete(X, i, 0), ref=ref), rel=1e-5, abs=1e-14
                ), i


@needs_moocore
@pytest.mark.parametrize("M", [2, 3])
def test_contributions_of_large_fronts(M):
    """Large non-dominated sets: moocore's contributions, and HV(all) - HV(all but the row) for
    a sample of rows through the hypervolume's own (different) algorithm."""
    rs = np.random.RandomState(M)
    for n in (1000, 5000):
        X, ref = front(rs, n, M), np.full(M, 1.1)
        got = hvcontrib(X, ref).ravel()
        np.testing.assert_allclose(got, moocore.hv_contributions(X, ref=ref), rtol=1e-8, atol=1e-15)
        whole = hypervolume(X, ref)
        for i in rs.choice(n, 20, replace=False):
            assert got[i] == pytest.approx(whole - hypervolume(np.delete(X, i, 0), ref), rel=1e-6, abs=1e-13)


def test_contributions_with_dominated_rows_in_three_objectives():
    """Uniform random rows (many dominated, some by one row alone) against HV differences."""
    rs = np.random.RandomState(3)
    for n in (30, 300, 3000):
        X = np.round(rs.rand(n, 3) * 64) / 64  # ties in every objective
        ref = np.full(3, 1.0)
        got = hvcontrib(X, ref).ravel()
        whole = hypervolume(X, ref)
        for i in range(n) if n <= 300 else rs.choice(n, 60, replace=False):
            assert got[i] == pytest.approx(whole - hypervolume(np.delete(X, i, 0), ref), rel=1e-9, abs=1e-15), i


@pytest.mark.parametrize("M", [2, 3, 4, 5])
def test_against_pymoo_and_pygmo(M):
    pymoo_hv = pytest.importorskip("pymoo.indicators.hv")
    rs = np.random.RandomState(M)
    X, ref = front(rs, 60, M), np.full(M, 1.2)
    got = hypervolume(X, ref)
    assert got == pytest.approx(pymoo_hv.HV(ref_point=ref)(X), rel=1e-12)
    try:
        import pygmo
    except ImportError:
        return
    assert got == pytest.approx(pygmo.hypervolume(X).compute(ref), rel=1e-12)
    np.testing.assert_allclose(hvcontrib(X, ref).ravel(), pygmo.hypervolume(X).contributions(ref), rtol=1e-9)


@pytest.mark.parametrize("M", [2, 3, 4, 5])
def test_row_order_does_not_matter(M):
    """Exactly, but for the contributions from four objectives on: the limit sets there tie in
    the last objective, and rows tied there are summed in the order given."""
    rs = np.random.RandomState(M)
    X, ref = np.vstack([front(rs, 80, M), rs.rand(80, M)]), np.full(M, 1.1)
    hv, c = hypervolume(X, ref), hvcontrib(X, ref)
    for _ in range(3):
        perm = rs.permutation(len(X))
        assert hypervolume(X[perm], ref) == hv
        if M <= 3:
            np.testing.assert_array_equal(hvcontrib(X[perm], ref), c[perm])
        else:
            np.testing.assert_allclose(hvcontrib(X[perm], ref), c[perm], rtol=1e-10, atol=1e-15)


@pytest.mark.parametrize("M", [2, 3])
def test_degenerate_large_sets(M):
    """All rows equal; one row; a row repeated inside a front; rows on the boundary planes."""
    rs = np.random.RandomState(M)
    ref = np.ones(M)
    X = np.full((1000, M), 0.5)
    assert hypervolume(X, ref) == 0.5**M and not hvcontrib(X, ref).any()
    assert hypervolume(X[:1], ref) == 0.5**M and hvcontrib(X[:1], ref)[0, 0] == 0.5**M
    F = front(rs, 700, M) * 0.9
    F2 = np.vstack([F, F[:10]])
    c = hvcontrib(F2, ref).ravel()
    assert not c[:10].any() and not c[700:].any() and (c[10:700] > 0).all()
    B = F.copy()
    B[::2, 0] = 1.0  # on the boundary: outside
    assert hypervolume(B, ref) == pytest.approx(hypervolume(F[1::2], ref), rel=1e-13)
    assert not hvcontrib(B, ref).ravel()[::2].any()


def test_one_objective():
    X = np.array([[0.25], [0.5], [0.25], [2.0]])
    assert hypervolume(X, [1]) == 0.75
    assert hvcontrib(X, [1]).ravel().tolist() == [0, 0, 0, 0]
    assert hvcontrib(X[1:], [1]).ravel().tolist() == [0, 0.25, 0]


E = "error in {}: "
ERRORS = [
    (
        np.zeros((3, 2), dtype=object),
        [1, 1],
        "The dtype of ObjV must be a real number type. (ObjV的元素必须是实数类型。)",
    ),
    (
        np.zeros((3, 2), dtype=complex),
        [1, 1],
        "The dtype of ObjV must be a real number type. (ObjV的元素必须是实数类型。)",
    ),
    (np.array([["a", "b"]]), [1, 1], "The dtype of ObjV must be a real number type. (ObjV的元素必须是实数类型。)"),
    (np.zeros(3), [1, 1, 1], "ObjV must be a two-dimensional array. (ObjV必须是二维数组。)"),
    (np.zeros((2, 2, 2)), [1, 1], "ObjV must be a two-dimensional array. (ObjV必须是二维数组。)"),
    (np.zeros((3, 0)), [], "ObjV must have at least one column. (ObjV至少要有一列。)"),
    (np.zeros((3, 2)), "ab", "refPoint must be a vector of real numbers. (refPoint必须是由实数组成的向量。)"),
    (
        np.zeros((3, 2)),
        np.ones((2, 1)),
        "refPoint must be a vector of real numbers. (refPoint必须是由实数组成的向量。)",
    ),
    (np.zeros((3, 2)), 1.0, "refPoint must be a vector of real numbers. (refPoint必须是由实数组成的向量。)"),
    (np.zeros((3, 2)), [1j, 1], "refPoint must be a vector of real numbers. (refPoint必须是由实数组成的向量。)"),
    (
        np.zeros((3, 2)),
        [1, 1, 1],
        "The length of refPoint must equal the number of columns of ObjV. (refPoint的长度必须等于ObjV的列数。)",
    ),
    (
        np.zeros((0, 3)),
        [1, 1],
        "The length of refPoint must equal the number of columns of ObjV. (refPoint的长度必须等于ObjV的列数。)",
    ),
    (np.zeros((3, 2)), [np.nan, 1], "refPoint must not contain NaN. (refPoint不能含有NaN。)"),
    (np.zeros((3, 2)), np.array([1, np.inf]), "refPoint must be finite. (refPoint必须是有限值。)"),
    (np.zeros((3, 2)), [-np.inf, 1], "refPoint must be finite. (refPoint必须是有限值。)"),
    (np.array([[0, np.nan], [0, -np.inf]]), [1, 1], "ObjV must not contain NaN. (ObjV不能含有NaN。)"),
    (np.array([[5, np.nan]], dtype=np.float32), [1, 1], "ObjV must not contain NaN. (ObjV不能含有NaN。)"),
    (np.array([[0, -np.inf]]), [1, 1], "ObjV must not contain -inf. (ObjV不能含有负无穷。)"),
    (np.array([[5, -np.inf]]), [1, 1], "ObjV must not contain -inf. (ObjV不能含有负无穷。)"),
]


@pytest.mark.parametrize(
    "fn, transcription", [(hypervolume, T.hypervolume), (hvcontrib, T.hvcontrib)], ids=["hypervolume", "hvcontrib"]
)
@pytest.mark.parametrize("ObjV, ref, message", ERRORS, ids=range(len(ERRORS)))
def test_errors(fn, transcription, ObjV, ref, message):
    text = E.format(fn.__name__) + message
    with pytest.raises(RuntimeError) as e:
        fn(ObjV, ref)
    assert str(e.value) == text
    with pytest.raises(RuntimeError) as e:
        transcription(ObjV, ref)
    assert str(e.value) == text


def test_arguments_are_not_written():
    rs = np.random.RandomState(0)
    X, ref = rs.rand(50, 3), np.full(3, 1.0)
    X.flags.writeable = False
    ref.flags.writeable = False
    keep = X.copy()
    hypervolume(X, ref), hvcontrib(X, ref)
    np.testing.assert_array_equal(X, keep)


@pytest.mark.parametrize("fn", [hypervolume, hvcontrib])
def test_refpoint_conversion_that_resizes_objv(fn):
    """np.asarray(refPoint) runs the caller's code, which may reallocate ObjV: the operators
    read ObjV as it is after that."""
    X = np.random.RandomState(0).rand(1000, 2)

    class Resizing:
        def __array__(self, dtype=None, copy=None):
            X.resize((10, 2), refcheck=False)
            return np.array([1.0, 1.0])

    got = fn(X, Resizing())
    want = fn(X, [1.0, 1.0])
    np.testing.assert_array_equal(got, want)


@pytest.mark.parametrize("fn", [hypervolume, hvcontrib])
def test_too_many_rows(fn):
    """A broadcast view of 2^32 rows (no memory behind it) is refused before any row is read."""
    X = np.broadcast_to(np.zeros(2), (2**32, 2))
    with pytest.raises(RuntimeError, match=r"ObjV must have fewer than 2\^32 - 1 rows"):
        fn(X, [1.0, 1.0])
