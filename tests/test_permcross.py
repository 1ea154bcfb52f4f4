"""permcross: the early return, the checks and their texts, the three draws, the pairing, the
PMX repair (and the code 0 that it leaves alone), dtypes, and the differential test against the
NumPy transcription on generated permutation populations."""

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts
from transcriptions.permcross import XOVR_MESSAGE
from transcriptions.permcross import permcross as permcross_numpy

from evolab.permcross import permcross

IMPLS = [pytest.param(permcross, id="evolab"), pytest.param(permcross_numpy, id="numpy")]


class Spy:
    """Records the calls of np.random.rand and passes them on (or hands out fixed rows)."""

    def __init__(self, rows=None):
        self.calls = []
        self.rand = np.random.rand
        self.rows = list(rows) if rows is not None else None

    def __call__(self, *args):
        self.calls.append(args)
        if self.rows is None:
            return self.rand(*args)
        return np.array([self.rows.pop(0)], dtype=float)


@pytest.fixture
def rand_calls(monkeypatch):
    spy = Spy()
    monkeypatch.setattr(np.random, "rand", spy)
    return spy.calls


def fixed_draws(monkeypatch, u1, u2, u3):
    spy = Spy([u1, u2, u3])
    monkeypatch.setattr(np.random, "rand", spy)
    return spy


def population(n_rows, n_genes, seed=0, start=1):
    rs = np.random.RandomState(seed)
    return np.array([rs.permutation(n_genes) + start for _ in range(n_rows)])


def is_permutation_of(row, codes):
    return sorted(row.tolist()) == sorted(codes)


# ---- the early return, the checks and their order ----


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("rows", [0, 1])
def test_fewer_than_two_rows_return_the_very_object_whatever_xovr(impl, rows, rand_calls):
    a = population(rows, 4)
    assert impl(a, 5) is a
    assert impl(a, "not a number") is a
    assert rand_calls == []


# (case id, arguments, exception type, text); None as text: the interpreter's or NumPy's own.
VALIDATION = [
    ("shape without entries", (np.array(3.0),), IndexError, "tuple index out of range"),
    ("no shape", ([[1, 2], [2, 1]],), AttributeError, "'list' object has no attribute 'shape'"),
    ("one-dimensional", (np.arange(1, 5),), ValueError, "need more than 1 value to unpack"),
    ("three-dimensional", (np.zeros((2, 2, 2)),), ValueError, "too many values to unpack (expected 2)"),
    ("shape before XOVR", (np.zeros((2, 2, 2)), 5), ValueError, "too many values to unpack (expected 2)"),
    ("XOVR below 0", (population(4, 3), -0.1), RuntimeError, XOVR_MESSAGE),
    ("XOVR above 1", (population(4, 3), 1.5), RuntimeError, XOVR_MESSAGE),
    ("XOVR infinite", (population(4, 3), np.inf), RuntimeError, XOVR_MESSAGE),
    ("XOVR 2**63 (uint64 to np.isnan)", (population(4, 3), 2**63), RuntimeError, XOVR_MESSAGE),
    ("XOVR 10**30 (np.isnan refuses it)", (population(4, 3), 10**30), TypeError, None),
    ("XOVR a string", (population(4, 3), "0.5"), TypeError, None),
    ("XOVR a list of two", (population(4, 3), [0.5, 0.5]), ValueError, None),
]


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("args, exc, text", [pytest.param(*c[1:], id=c[0]) for c in VALIDATION])
def test_checks_in_order_before_any_draw(impl, args, exc, text, rand_calls):
    with pytest.raises(exc) as info:
        impl(*args)
    if text is not None:
        assert str(info.value) == text
    assert rand_calls == []


def test_errors_carry_the_operator_traceback_entry():
    with pytest.raises(RuntimeError) as info:
        permcross(population(4, 3), 2)
    tb = info.value.__traceback__
    while tb.tb_next is not None:
        tb = tb.tb_next
    assert tb.tb_frame.f_code.co_name == "permcross.permcross"


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("xovr", [0, 1, 0.0, 1.0, True, False, np.float32(0.5), np.array(0.25)])
def test_both_bounds_and_numpy_numbers_are_accepted(impl, xovr):
    r = impl(population(6, 5), xovr)
    assert all(is_permutation_of(row, list(range(1, 6))) for row in r)


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("xovr", [None, np.nan, float("nan"), np.float32("nan")])
def test_none_and_nan_mean_0_7(impl, xovr):
    a = population(20, 6, seed=3)
    np.random.seed(7)
    expected = impl(a, 0.7)
    np.random.seed(7)
    assert np.array_equal(impl(a, xovr), expected)
    np.random.seed(7)
    assert np.array_equal(impl(a), expected)


# ---- the draws and the pairing ----


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("rows", [2, 5, 8])
def test_xovr_0_gives_a_copy_and_still_draws_three_rows(impl, rows, rand_calls):
    a = population(rows, 6)
    r = impl(a, 0)
    assert r is not a and not np.shares_memory(r, a)
    assert np.array_equal(r, a) and r.dtype == a.dtype
    assert rand_calls == [(1, rows // 2)] * 3


@pytest.mark.parametrize("impl", IMPLS)
def test_seeded_calls_repeat(impl):
    a = population(30, 9, seed=1)
    np.random.seed(11)
    first = impl(a, 1)
    np.random.seed(11)
    assert np.array_equal(impl(a, 1), first)
    assert not np.array_equal(first, a)


@pytest.mark.parametrize("impl", IMPLS)
def test_identical_parents_and_parents_differing_in_one_position_stay_as_they_are(impl):
    a = np.array([[1, 2, 3, 4, 5], [1, 2, 3, 4, 5], [1, 2, 3, 4, 5], [1, 2, 3, 5, 4]])
    a[3] = a[2]
    a[3, 4] = 9  # one differing position: the block would hold no differing gene
    for seed in range(20):
        np.random.seed(seed)
        assert np.array_equal(impl(a, 1), a)


@pytest.mark.parametrize("impl", IMPLS)
def test_five_rows_pair_0_1_and_2_3_and_copy_row_4(impl, monkeypatch):
    a = np.array([[1, 2, 3, 4], [4, 3, 2, 1], [2, 1, 4, 3], [3, 4, 1, 2], [1, 3, 2, 4]])
    fixed_draws(monkeypatch, [0.1, 0.1], [0.5, 0.5], [0.5, 0.5])
    r = impl(a, 1)
    assert np.array_equal(r[4], a[4])
    for k in (0, 1):
        pair, kids = a[2 * k : 2 * k + 2], r[2 * k : 2 * k + 2]
        assert not np.array_equal(kids, pair)
        assert all(is_permutation_of(row, [1, 2, 3, 4]) for row in kids)


@pytest.mark.parametrize("impl", IMPLS)
def test_the_block_and_the_pmx_mapping(impl, monkeypatch):
    # D = 2 (columns 0 and 1 differ); u2 = 0.5 gives xsites1 = 1, u3 = 0.5 gives xsites2 = 2: the
    # block is columns 1 and 2 (count 2 lies above 1 and not above 2).
    a = np.array([[3, 1, 2], [1, 3, 2]])
    fixed_draws(monkeypatch, [0.1], [0.5], [0.5])
    # child 0 = [3 | 3 2]: the kept 3 is also in the block, at column 1, where parent 0 had 1.
    assert impl(a, 1).tolist() == [[1, 3, 2], [3, 1, 2]]


@pytest.mark.parametrize("impl", IMPLS)
def test_the_code_0_of_a_permutation_is_repaired_like_any_other(impl, monkeypatch):
    # The same cut as above with the code 3 renamed 0: the children are those above, renamed.
    a = np.array([[0, 1, 2], [1, 0, 2]])
    fixed_draws(monkeypatch, [0.1], [0.5], [0.5])
    assert impl(a, 1).tolist() == [[1, 0, 2], [0, 1, 2]]


@pytest.mark.parametrize("impl", IMPLS)
def test_a_repeated_0_is_never_a_duplicate(impl, monkeypatch):
    # Rows that are not permutations (0 twice) keep the code 0 out of the repair: the block is
    # columns 1 to 3; child 0 = [0 | 0 2 0] keeps its zeros, and child 1's duplicate 1 is mapped
    # to child 0's 0 at that column.
    a = np.array([[0, 1, 2, 0], [1, 0, 2, 0]])
    fixed_draws(monkeypatch, [0.1], [0.5], [0.5])
    assert impl(a, 1).tolist() == [[0, 0, 2, 0], [0, 1, 2, 0]]


TINY, HUGE = np.finfo(np.float64).tiny, np.finfo(np.float64).max
BYTE_ORDER_CASES = [
    # A permutation holding the code 0, among codes that NumPy's unique misreads when swapped:
    # the cut and children of test_the_code_0_of_a_permutation_is_repaired_like_any_other.
    pytest.param(
        "clongdouble",
        [[0, TINY, -HUGE], [TINY, 0, -HUGE]],
        [[TINY, 0, -HUGE], [0, TINY, -HUGE]],
        id="permutation-clongdouble",
    ),
    # 0.0 and -0.0 in one row are a repeated 0, which the repair leaves alone, in either byte order.
    pytest.param(
        "complex128", [[0.0, 1, 2, -0.0], [1, -0.0, 2, 0.0]], [[0, 0, 2, 0], [0, 1, 2, 0]], id="signed-zeros-complex128"
    ),
]


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("dtype, rows, children", BYTE_ORDER_CASES)
def test_genes_in_non_native_byte_order_cross_as_native_ones(impl, dtype, rows, children, monkeypatch):
    native = np.array(rows, dtype=dtype)
    results = []
    for a in (native, native.astype(native.dtype.newbyteorder("S"))):
        fixed_draws(monkeypatch, [0.1], [0.5], [0.5])
        results.append(impl(a, 1))
    assert same_values(results[1], results[0])
    assert results[0].tolist() == children and results[0].dtype == native.dtype


@pytest.mark.parametrize("dtype", ["int8", "int64", "uint32", "float64"])
def test_permutations_of_0_to_n_minus_1_cross_as_1_to_n_do(dtype):
    # The case: seed 0, 100 rows np.random.permutation(10), XOVR 0.9. Every child is a
    # permutation, and each is the child of the same rows coded 1..n, minus 1, with the same draws.
    np.random.seed(0)
    a = np.array([np.random.permutation(10) for _ in range(100)]).astype(dtype)
    state = np.random.get_state()
    r0 = permcross(a, 0.9)
    after0 = np.random.get_state()
    np.random.set_state(state)
    r1 = permcross(a + 1, 0.9)
    assert all(sorted(row) == list(range(10)) for row in r0.astype(int).tolist())
    assert np.array_equal(r0, r1 - 1) and r0.dtype == a.dtype
    assert all(np.array_equal(x, y) for x, y in zip(after0, np.random.get_state()))


@pytest.mark.parametrize("dtype", ["int16", "int64", "uint8", "float32", "float64"])
def test_pairs_with_and_without_the_code_0_in_one_population_match_the_transcription(dtype):
    # Permutations of 0..n-1 and of 1..n, and rows padded with repeated zeros, pair after pair,
    # so that each kind follows each other kind.
    rs = np.random.RandomState(11)
    kinds = [
        lambda: rs.permutation(8),
        lambda: rs.permutation(8) + 1,
        lambda: np.where(rs.rand(8) < 0.4, 0, rs.permutation(8) + 1),
    ]
    rows = []
    for _ in range(60):
        make = kinds[rs.randint(3)]
        rows += [make(), make()]
    a = np.array(rows).astype(dtype)
    np.random.seed(3)
    r = permcross(a, 0.9)
    state = np.random.get_state()
    np.random.seed(3)
    expected = permcross_numpy(a, 0.9)
    assert np.array_equal(r, expected) and r.dtype == expected.dtype
    assert all(np.array_equal(x, y) for x, y in zip(state, np.random.get_state()))


@pytest.mark.parametrize("impl", IMPLS)
def test_a_chain_of_duplicates_is_followed_to_its_end(impl, monkeypatch):
    # D = 3; u2 = 0.25 gives xsites1 = 1, u3 = 0.75 gives xsites2 = 3: the block is columns 1 to 4.
    # Child 0 = [1 | 1 2 4 5]: its kept 1 lies in the block where parent 0 had 2, which also lies
    # in the block where parent 0 had 3: two passes, 1 -> 2 -> 3. Child 1 likewise 3 -> 2 -> 1.
    a = np.array([[1, 2, 3, 4, 5], [3, 1, 2, 4, 5]])
    fixed_draws(monkeypatch, [0.0], [0.25], [0.75])
    assert impl(a, 1).tolist() == [[3, 1, 2, 4, 5], [1, 2, 3, 4, 5]]


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("dtype", ["int8", "uint16", "int32", "float16", "float32", "float64"])
def test_every_child_of_permutations_of_1_to_n_is_a_permutation_in_the_same_dtype(impl, dtype):
    for seed in range(5):
        a = population(11, 10, seed=seed).astype(dtype)
        np.random.seed(seed)
        r = impl(a, 1)
        assert r.dtype == a.dtype and r.shape == a.shape
        assert all(is_permutation_of(row, list(range(1, 11))) for row in r.astype(int))


@pytest.mark.parametrize("impl", IMPLS)
def test_bool_genes_give_the_integers_of_bool_times_0(impl):
    a = np.array([[True, False, False], [False, False, True], [False, True, False]])
    np.random.seed(0)
    r = impl(a, 1)
    assert r.dtype == (a * 0).dtype
    # False is the code 0: child 1 loses its True to child 0's repair, as the steps say.
    assert r.tolist() == [[0, 0, 1], [0, 0, 0], [0, 1, 0]]


@pytest.mark.parametrize("impl", IMPLS)
def test_a_population_without_genes_gives_a_new_empty_population_after_the_draws(impl, rand_calls):
    a = np.zeros((4, 0), dtype=np.int16)
    r = impl(a, 1)
    assert r is not a and r.shape == (4, 0) and r.dtype == np.int16
    assert rand_calls == [(1, 2)] * 3


# ---- rows outside the contract: a ValueError after the three draws ----


@pytest.mark.parametrize(
    "rows, text",
    [
        ([[1, 2, 2], [2, 1, 3]], "row 0 holds the same code at columns 1 and 2"),
        ([[1, 2, 3], [3, 3, 1]], "row 1 holds the same code at columns 0 and 1"),
        ([[1, 2, 3], [3, 2, 1], [4, 4, 5], [5, 4, 4]], "row 2 holds the same code at columns 0 and 1"),
        ([[1.0, 2.0, 3.0], [1.0, np.nan, 3.0]], "row 1 holds a non-finite value at column 1"),
        ([[1.0, np.inf, 3.0], [1.0, 2.0, 3.0]], "row 0 holds a non-finite value at column 1"),
    ],
)
def test_rows_that_are_not_permutations_raise_a_value_error_after_the_draws(rows, text, rand_calls):
    a = np.array(rows)
    with pytest.raises(ValueError, match="the rows of OldChrom must be permutations") as info:
        permcross(a, 1)
    assert text in str(info.value)
    assert rand_calls == [(1, len(rows) // 2)] * 3  # as when NumPy's broadcasting error ends the steps


def test_complex_codes_are_codes_like_any_other():
    a = np.array([[1j, 2, 3], [3, 2, 1j]])
    np.random.seed(0)
    r = permcross(a, 1)
    np.random.seed(0)
    assert np.array_equal(r, permcross_numpy(a, 1)) and r.dtype == a.dtype


def test_repeated_zeros_and_an_odd_last_row_are_no_repeats():
    a = np.array([[0, 1, 0, 2], [2, 0, 1, 0], [5, 5, 5, 5]])
    np.random.seed(1)
    r = permcross(a, 1)
    np.random.seed(1)
    assert np.array_equal(r, permcross_numpy(a, 1))


def test_any_small_integer_population_is_crossed_or_refused_as_not_permutations():
    rs = np.random.RandomState(5)
    for _ in range(300):
        a = rs.randint(0, 4, size=(rs.randint(2, 7), rs.randint(1, 6)))
        try:
            r = permcross(a, 1)
        except ValueError as e:
            assert "must be permutations" in str(e)
        else:
            assert r.shape == a.shape


def test_draws_outside_0_1_from_a_replaced_generator_are_refused(monkeypatch):
    fixed_draws(monkeypatch, [0.1], [1.5], [0.5])
    with pytest.raises(ValueError, match=r"np.random.rand\(1, 1\) must give"):
        permcross(np.array([[1, 2], [2, 1]]), 1)


# ---- the module's np ----


def test_np_is_looked_up_at_call_time(monkeypatch):
    import evolab.permcross as mod

    monkeypatch.delattr(mod, "np")
    with pytest.raises(NameError, match="name 'np' is not defined"):
        mod.permcross(population(4, 3))


def test_a_rebound_np_supplies_the_draws(monkeypatch):
    import evolab.permcross as mod

    class FakeRandom:
        calls = 0

        def rand(self, *shape):
            FakeRandom.calls += 1
            return np.zeros(shape)

    class FakeNumPy:
        random = FakeRandom()

        def __getattr__(self, name):
            return getattr(np, name)

    monkeypatch.setattr(mod, "np", FakeNumPy())
    a = population(4, 5)
    r = mod.permcross(a, 1)  # all draws 0: xsites1 = 0 and xsites2 = ceil(-0.0) ...: the formulas as written
    assert FakeRandom.calls == 3
    monkeypatch.setattr(np, "random", FakeRandom())
    assert np.array_equal(r, permcross_numpy(a, 1))


# ---- the differential test ----


def assert_same_state(a, b):
    assert a[0] == b[0] and np.array_equal(a[1], b[1]) and a[2:] == b[2:]


def same_values(a, b):
    """Equal values, NaN equal to NaN, and zeros with the same sign."""
    if a.dtype != b.dtype or a.shape != b.shape:
        return False
    if a.dtype.kind == "c":
        return same_values(a.real.copy(), b.real.copy()) and same_values(a.imag.copy(), b.imag.copy())
    if a.dtype.kind == "f":
        return np.array_equal(a, b, equal_nan=True) and np.array_equal(np.signbit(a), np.signbit(b))
    return np.array_equal(a, b)


def outcome(impl, a, xovr, seed):
    np.random.seed(seed)
    try:
        r = impl(a, xovr)
        err = None
    except Exception as e:  # noqa: BLE001 (the comparison is the point)
        r, err = None, (type(e), str(e))
    return r, err, np.random.get_state()


def assert_same_outcome(a, xovr, seed, note):
    before = a.copy()
    ours = outcome(permcross, a, xovr, seed)
    theirs = outcome(permcross_numpy, a, xovr, seed)
    assert same_values(a, before), note  # never written
    assert ours[1] == theirs[1], note
    assert_same_state(ours[2], theirs[2])
    if ours[0] is not None:
        assert type(ours[0]) is np.ndarray, note
        assert same_values(ours[0], theirs[0]), note


def codes(rs, kind, n):
    """n distinct codes of a kind: 1..n, 0..n-1, around 0, scattered large integers, or fractions."""
    if kind == "1..n":
        return np.arange(1, n + 1)
    if kind == "0..n-1":
        return np.arange(n)
    if kind == "around 0":
        return np.arange(n) - n // 2
    if kind == "scattered":
        return rs.choice(np.arange(-(10**6), 10**6), size=n, replace=False)
    if kind == "fractions":
        c = rs.choice(np.arange(1, 4 * n + 2), size=n, replace=False) / 4.0 - n / 2.0
        return np.where(c == 0, -0.0, c)  # a negative zero code now and then
    raise ValueError(kind)


def generated_population(rs, dtype):
    """Rows that are permutations of distinct codes, mostly the same ones; zeros among them now and then."""
    n_rows = rs.randint(0, 9) if rs.rand() < 0.8 else rs.randint(9, 40)
    n_genes = rs.randint(0, 13)
    if dtype == "bool":
        base = np.zeros(n_genes, dtype=bool)
        base[:1] = True
    else:
        kinds = ["1..n", "0..n-1"] + (["around 0"] if dtype[0] != "u" else [])
        if dtype in ("int32", "int64") or dtype[0] in "fc" or dtype == "longdouble":
            kinds.append("scattered" if dtype not in ("float16", "float32") else "1..n")
        if dtype[0] in "fc" or dtype == "longdouble":
            kinds.append("fractions")
        base = codes(rs, kinds[rs.randint(len(kinds))], n_genes)
    rows = [base[rs.permutation(n_genes)] for _ in range(n_rows)]
    if n_rows > 1 and rs.rand() < 0.3:  # identical neighbours now and then
        k = rs.randint(1, n_rows)
        rows[k - 1] = rows[k].copy()
    if n_rows and n_genes and dtype != "bool" and rs.rand() < 0.3:  # a row with another code set
        k = rs.randint(n_rows)
        rows[k] = rows[k].copy()
        rows[k][rs.randint(n_genes)] = max(base.max(), 0) + 1 + rs.randint(3)
    return np.array(rows, dtype=dtype).reshape(n_rows, n_genes)


XOVRS = [0, 0.3, 0.7, 1, None, np.nan, np.float32(0.6), np.longdouble("0.55")]


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES + ["complex64", "complex128"])
def test_matches_the_transcription_for_every_dtype_and_layout(dtype):
    rs = np.random.RandomState(abs(hash(dtype)) % (1 << 30))
    for trial in range(30):
        a = generated_population(rs, dtype)
        if dtype.startswith("complex"):
            a = a + 1j * a[:, ::-1] if a.size else a
        xovr = XOVRS[trial % len(XOVRS)]
        for name, view in layouts(a):
            assert_same_outcome(view, xovr, trial, f"{dtype} trial {trial} {name} xovr={xovr!r}\n{a!r}")


@pytest.mark.parametrize("first", range(0, 300, 100))
def test_matches_the_transcription_on_generated_inputs(first):
    for seed in range(first, first + 100):
        rs = np.random.RandomState(seed)
        dtype = ["int64", "int32", "uint16", "float64", "float32", "int8"][seed % 6]
        a = generated_population(rs, dtype)
        assert_same_outcome(a, XOVRS[seed % len(XOVRS)], seed, f"seed {seed}\n{a!r}")


@pytest.mark.parametrize("seed", range(12))
def test_matches_the_transcription_when_draws_are_exactly_0_or_1(seed, monkeypatch):
    rs = np.random.RandomState(seed)
    a = generated_population(rs, "int64")
    while a.shape[0] < 2:
        a = generated_population(rs, "int64")
    rows = []
    for _ in range(3):
        u = rs.rand(a.shape[0] // 2)
        u[rs.rand(len(u)) < 0.4] = 0.0
        u[rs.rand(len(u)) < 0.2] = 1.0
        rows.append(u)
    results = []
    for impl in (permcross, permcross_numpy):
        monkeypatch.setattr(np.random, "rand", Spy(list(rows)))
        results.append(impl(a, 0.5))
    assert same_values(results[0], results[1]), (a, rows)


def test_large_populations_match_the_transcription():
    for n_rows, n_genes, kind in [(41, 200, "1..n"), (20, 500, "scattered"), (30, 64, "0..n-1")]:
        rs = np.random.RandomState(n_genes)
        base = codes(rs, kind, n_genes)
        a = np.array([base[rs.permutation(n_genes)] for _ in range(n_rows)])
        assert_same_outcome(a, 1, n_rows, kind)
