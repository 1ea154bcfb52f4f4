"""stepjolt: the checks in order with their texts, the defaults of Pm, the two draws, the cyclic
steps inside the bounds, the int64 result, and the differential test against the NumPy
transcription (values, errors, NumPy's warnings and the generator state)."""

import warnings

import numpy as np
import pytest
from conftest import NUMERIC_DTYPES, layouts
from transcriptions.stepjolt import MESSAGES as MSG
from transcriptions.stepjolt import stepjolt as stepjolt_numpy

from evolab.stepjolt import stepjolt

IMPLS = [pytest.param(stepjolt, id="evolab"), pytest.param(stepjolt_numpy, id="numpy")]


class Spy:
    """Records the calls of np.random.rand and the arrays handed out, each a fresh array."""

    def __init__(self, make=None):
        self.calls, self.given = [], []
        self.make = make or np.random.rand

    def __call__(self, *args):
        self.calls.append(args)
        r = self.make(*args)
        self.given.append((r, np.copy(r)))
        return r


@pytest.fixture
def spy(monkeypatch):
    s = Spy()
    monkeypatch.setattr(np.random, "rand", s)
    return s


class Subclass(np.ndarray):
    pass


F3 = np.array([[0, -2, 5], [4, 2, 5]])
X3 = np.array([[0, -2, 5], [4, 2, 5], [1, 0, 5], [3, 1, 5]])

# (case id, arguments, exception type, text); None as text: the interpreter's or NumPy's own.
VALIDATION = [
    ("FieldDR a list", (X3, F3.tolist()), RuntimeError, MSG["array"]),
    ("FieldDR a subclass", (X3, F3.view(Subclass)), RuntimeError, MSG["array"]),
    ("FieldDR before OldChrom", ([[1]], [[1]]), RuntimeError, MSG["array"]),
    ("OldChrom without shape", ([[1, 2, 3]], F3), AttributeError, "'list' object has no attribute 'shape'"),
    ("OldChrom 1-d", (np.arange(3), F3), ValueError, "need more than 1 value to unpack"),
    ("OldChrom 3-d", (np.zeros((2, 2, 3)), F3), ValueError, "too many values to unpack (expected 2)"),
    (
        "OldChrom before FieldDR",
        (np.zeros((2, 2, 3)), np.zeros(3)),
        ValueError,
        "too many values to unpack (expected 2)",
    ),
    ("FieldDR 1-d", (X3, np.zeros(3)), ValueError, "need more than 1 value to unpack"),
    ("FieldDR 0-d", (X3, np.array(1.0)), ValueError, "need more than 0 values to unpack"),
    ("FieldDR 3-d", (X3, np.zeros((2, 3, 1))), ValueError, "too many values to unpack (expected 2)"),
    ("Pm above 1", (X3, F3, 1.5), RuntimeError, MSG["pm"]),
    ("Pm below 0", (X3, F3, -0.5), RuntimeError, MSG["pm"]),
    ("Pm infinite", (X3, F3, -np.inf), RuntimeError, MSG["pm"]),
    ("Pm a word", (X3, F3, "abc"), ValueError, "could not convert string to float: 'abc'"),
    ("Pm a list", (X3, F3, [0.5]), TypeError, "float() argument must be a string or a real number, not 'list'"),
    ("Pm before the rows", (X3, np.zeros((3, 3)), 1.5), RuntimeError, MSG["pm"]),
    ("FieldDR 3 rows", (X3, np.zeros((3, 3))), RuntimeError, MSG["rows"]),
    ("FieldDR 1 row", (X3, np.zeros((1, 3))), RuntimeError, MSG["rows"]),
    ("FieldDR 2 columns", (X3, np.zeros((2, 2))), RuntimeError, MSG["agree"]),
    ("rows before columns", (X3, np.zeros((3, 2))), RuntimeError, MSG["rows"]),
    ("no variables, Pm default", (np.zeros((4, 0)), np.zeros((2, 0))), RuntimeError, MSG["pm"]),
    ("no variables, Pm np.nan", (np.zeros((4, 0)), np.zeros((2, 0)), np.nan), RuntimeError, MSG["pm"]),
]


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("args, exc, text", [pytest.param(*c[1:], id=c[0]) for c in VALIDATION])
def test_checks_in_order_before_any_draw(impl, args, exc, text, spy):
    with pytest.raises(exc) as info:
        impl(*args)
    if text is not None:
        assert str(info.value) == text
    assert spy.calls == []


def test_errors_carry_the_operator_traceback_entry():
    with pytest.raises(RuntimeError) as info:
        stepjolt(X3, [[0, 0, 0], [1, 1, 1]])
    tb = info.value.__traceback__
    while tb.tb_next is not None:
        tb = tb.tb_next
    assert tb.tb_frame.f_code.co_name == "stepjolt.stepjolt"


# ---- Pm and the draws ----


def seeded(impl, *args, seed=5, **kwargs):
    np.random.seed(seed)
    return impl(*args, **kwargs)


@pytest.mark.parametrize("impl", IMPLS)
def test_pm_omitted_none_or_np_nan_is_0_7_over_nvar(impl):
    X = np.random.RandomState(0).randint(0, 10, (50, 4))
    F = np.array([[0] * 4, [9] * 4])
    expected = seeded(impl, X, F, 0.7 / 4)
    for args in ((), (None,), (np.nan,), (None, "ignored", "ignored")):
        assert np.array_equal(seeded(impl, X, F, *args), expected)
    assert np.array_equal(seeded(impl, X, F, Pm=None, params4=1), expected)


@pytest.mark.parametrize("impl", IMPLS)
def test_a_pm_that_float_accepts_is_used_as_its_float(impl):
    X = np.random.RandomState(1).randint(0, 10, (50, 4))
    F = np.array([[0] * 4, [9] * 4])
    expected = seeded(impl, X, F, 0.25)
    for pm in ("0.25", np.float32(0.25), np.array(0.25), 0.25):
        assert np.array_equal(seeded(impl, X, F, pm), expected)


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("pm", [0, 0.0, float("nan"), np.float64("nan")])
def test_pm_0_or_another_nan_changes_no_gene_but_still_draws_twice(impl, pm, spy):
    X = np.random.RandomState(2).randint(-3, 4, (7, 3))
    F = np.array([[-3, -3, -3], [3, 3, 3]])
    r = impl(X, F, pm)
    assert np.array_equal(r, X) and r.dtype == np.int64
    assert spy.calls == [(7, 3), (7, 3)]


@pytest.mark.parametrize("impl", IMPLS)
def test_pm_1_moves_every_gene_cyclically_inside_its_bounds(impl):
    rs = np.random.RandomState(3)
    F = np.array([[0, -5, 10, 7, 2], [1, 5, 20, 7, 9]])
    X = np.array([rs.randint(F[0], F[1] + 1) for _ in range(200)])
    np.random.seed(4)
    r = impl(X, F, 1)
    assert ((r >= F[0]) & (r <= F[1])).all()
    moved = F[0] != F[1]
    assert (r[:, moved] != X[:, moved]).all()
    assert (r[:, ~moved] == F[0][~moved]).all()  # a single value: every gene becomes lb
    np.random.seed(4)
    np.random.rand(200, 5)
    step = np.ceil(np.random.rand(200, 5) * (F[1] - F[0])).astype(np.int64)
    assert np.array_equal(r, F[0] + (X - F[0] + step) % (F[1] - F[0] + 1))


@pytest.mark.parametrize("impl", IMPLS)
def test_seeded_calls_repeat(impl):
    X = np.random.RandomState(5).randint(0, 4, (30, 6))
    F = np.array([[0] * 6, [3] * 6])
    assert np.array_equal(seeded(impl, X, F, 0.5, seed=9), seeded(impl, X, F, 0.5, seed=9))
    assert not np.array_equal(seeded(impl, X, F, 0.5, seed=9), X)


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("dtype", NUMERIC_DTYPES)
def test_the_result_is_a_new_int64_array_and_the_arguments_stay_as_they_were(impl, dtype):
    X = np.array([[0, 1], [1, 0], [1, 1]], dtype=dtype)
    F = np.array([[0, 0], [1, 1]], dtype=dtype)
    Xc, Fc = X.copy(), F.copy()
    r = seeded(impl, X, F, 1)
    assert type(r) is np.ndarray and r.dtype == np.int64 and r.shape == (3, 2)
    assert not np.shares_memory(r, X) and not np.shares_memory(r, F)
    assert np.array_equal(X, Xc) and np.array_equal(F, Fc)
    assert np.array_equal(r, 1 - X.astype(np.int64))


@pytest.mark.parametrize("impl", IMPLS)
def test_an_empty_population_still_draws(impl, spy):
    r = impl(np.zeros((0, 3), dtype=np.int32), np.array([[0, 0, 0], [2, 2, 2]]))
    assert r.shape == (0, 3) and r.dtype == np.int64
    assert spy.calls == [(0, 3), (0, 3)]


def test_draws_that_a_replaced_generator_keeps_are_not_written(spy):
    X = np.random.RandomState(6).randint(0, 10, (20, 5))
    r = stepjolt(X, np.array([[0] * 5, [9] * 5]), 0.5)
    for given, copy in spy.given:
        assert np.array_equal(given, copy) and not np.shares_memory(given, r)


def test_np_is_looked_up_at_call_time(monkeypatch):
    import evolab.stepjolt as mod

    monkeypatch.delattr(mod, "np")
    with pytest.raises(NameError, match="name 'np' is not defined"):
        mod.stepjolt(X3, F3)


def test_a_rebound_np_supplies_the_draws(monkeypatch):
    import evolab.stepjolt as mod

    class FakeRandom:
        def rand(self, *shape):
            return np.full(shape, 0.999)

    class FakeNumPy:
        random = FakeRandom()

        def __getattr__(self, name):
            return getattr(np, name)

    monkeypatch.setattr(mod, "np", FakeNumPy())
    r = mod.stepjolt(np.array([[0, 3]]), np.array([[0, 0], [3, 3]]), 1)  # 0.999 < 1, step ceil(2.997) = 3
    assert r.tolist() == [[3, 2]]


# ---- the differential test ----


def assert_same_state(a, b):
    assert a[0] == b[0] and np.array_equal(a[1], b[1]) and a[2:] == b[2:]


def outcome(impl, args, seed, draws):
    np.random.seed(seed)
    saved = np.random.rand
    if draws is not None:
        queue = [np.copy(d) for d in draws]
        np.random.rand = lambda *shape: queue.pop(0)
    try:
        r, err = impl(*args), None
    except Exception as e:  # noqa: BLE001 (the comparison is the point)
        r, err = None, (type(e), str(e))
    finally:
        np.random.rand = saved
    return r, err, np.random.get_state()


def assert_same_outcome(args, seed, note, draws=None, ignore=False):
    copies = [np.copy(a) if isinstance(a, np.ndarray) else a for a in args]
    with warnings.catch_warnings(), np.errstate(all="ignore" if ignore else "warn"):
        if ignore:
            warnings.simplefilter("ignore")
        ours = outcome(stepjolt, args, seed, draws)
        theirs = outcome(stepjolt_numpy, args, seed, draws)
    for a, c in zip(args, copies):
        if isinstance(a, np.ndarray):
            assert np.array_equal(a, c, equal_nan=a.dtype.kind in "fc"), note  # never written
    assert ours[1] == theirs[1], note
    assert_same_state(ours[2], theirs[2])
    if ours[0] is not None:
        assert type(ours[0]) is np.ndarray and ours[0].dtype == theirs[0].dtype, note
        assert np.array_equal(ours[0], theirs[0]), note


def generated_case(rs, gene_dtype, bound_dtype):
    n_rows, n_vars = rs.randint(0, 12), rs.randint(1, 7)
    lo = rs.randint(-20, 20, n_vars)
    hi = lo + rs.randint(0, 12, n_vars)
    if bound_dtype[0] == "u" or gene_dtype[0] == "u" or gene_dtype == "bool":
        lo, hi = np.abs(lo) % 4, np.abs(lo) % 4 + rs.randint(0, 5, n_vars)
    if gene_dtype == "bool" or bound_dtype == "bool":
        lo, hi = np.zeros(n_vars, int), rs.randint(0, 2, n_vars)
    X = np.array([rs.randint(lo, hi + 1) for _ in range(n_rows)]).reshape(n_rows, n_vars)
    kind = rs.randint(10)
    if kind == 1 and n_rows:  # genes outside their ranges
        X[rs.randint(n_rows)] += rs.randint(-30, 30, n_vars)
    if gene_dtype == "bool":
        X = X.astype(bool)
    elif gene_dtype[0] == "u":
        X = np.abs(X)
    X = X.astype(gene_dtype)
    F = np.array([lo, hi]).astype(bound_dtype)
    floating = X.dtype.kind in "fc"
    if kind == 2 and floating:  # fractional genes
        X = X + (rs.rand(*X.shape) - 0.5).astype(X.dtype)
    if kind == 3 and F.dtype.kind == "f":  # fractional bounds, reversed ones among them
        F = (F + rs.rand(*F.shape) * 3 - 1.5).astype(bound_dtype)
    if kind == 4 and floating and X.size:  # non-finite genes
        X.flat[rs.randint(X.size)] = [np.nan, np.inf, -np.inf][rs.randint(3)]
    if kind == 5 and gene_dtype in ("int64", "uint64", "float64", "longdouble") and X.size:  # beyond 2^50, 2^60
        X[rs.randint(n_rows), rs.randint(n_vars)] = [2**51 + 3, 2**61 + 5, 2**62][rs.randint(3)]
    if kind == 6 and F.dtype.kind == "f":  # lb one above ub: BaseM 0
        F[0, 0] = F[1, 0] + 1
    if kind == 7 and F.dtype.kind == "f" and n_vars > 1:  # non-finite or huge bounds
        F[rs.randint(2), 1] = [np.inf, -np.inf, np.nan, 2.0**62 if F.dtype.itemsize > 2 else 6e4][rs.randint(4)]
    return X, F


PMS = [None, 0, 0.3, 1, 0.05, float("nan"), np.nan]
GENES = NUMERIC_DTYPES + ["complex128"]
BOUNDS = ["int64", "float64", "int8", "float32", "uint8", "longdouble", "float16", "bool"]


@pytest.mark.parametrize("gene_dtype", GENES)
def test_matches_the_transcription_for_every_dtype_and_layout(gene_dtype):
    rs = np.random.RandomState(len(gene_dtype) * 101 + GENES.index(gene_dtype))
    for trial in range(12):
        bound_dtype = BOUNDS[trial % len(BOUNDS)]
        X, F = generated_case(rs, gene_dtype, bound_dtype)
        pm = PMS[trial % len(PMS)]
        for (nx, Xl), (nf, Fl) in zip(layouts(X), list(layouts(F))[::-1]):
            note = f"{gene_dtype}/{bound_dtype} trial {trial} {nx}/{nf} Pm={pm!r}\n{X!r}\n{F!r}"
            assert_same_outcome((Xl, Fl, pm), trial, note)
            assert_same_outcome((Xl, Fl, pm), trial, note, ignore=True)


@pytest.mark.parametrize("first", range(0, 300, 100))
def test_matches_the_transcription_on_generated_inputs(first):
    for seed in range(first, first + 100):
        rs = np.random.RandomState(seed)
        gene_dtype = ["int64", "float64", "int32", "uint64", "float32", "longdouble", "int8"][seed % 7]
        X, F = generated_case(rs, gene_dtype, BOUNDS[seed % len(BOUNDS)])
        pm = PMS[seed % len(PMS)]
        assert_same_outcome((X, F, pm), seed, f"seed {seed}\n{X!r}\n{F!r}", ignore=seed % 2 == 0)


@pytest.mark.parametrize("seed", range(10))
def test_matches_the_transcription_with_draws_of_a_replaced_generator(seed):
    rs = np.random.RandomState(seed)
    X, F = generated_case(rs, ["int64", "float64", "int16"][seed % 3], "int64")
    shape = X.shape
    R1, R2 = rs.rand(*shape), rs.rand(*shape)
    if X.size:
        R2.flat[rs.randint(R2.size)] = [np.nan, 1.5, -0.25, 1.0, 0.0, 1e300][seed % 6]
    draws = [
        lambda: [R1, R2],
        lambda: [R1.astype(np.float32), R2],
        lambda: [R1, R2.clip(-1, 2).astype(np.float32)],
        lambda: [R1.tolist(), R2],
        lambda: [R1, np.asfortranarray(R2)],
        lambda: [R1[:, :1], R2],
    ][seed % 6]()
    for ignore in (False, True):
        assert_same_outcome((X, F, 0.5), seed, f"seed {seed}\n{X!r}\n{draws!r}", draws=draws, ignore=ignore)


def test_large_populations_match_the_transcription():
    rs = np.random.RandomState(11)
    F = np.array([rs.randint(-50, 0, 300), rs.randint(0, 50, 300)])
    X = np.array([rs.randint(F[0], F[1] + 1) for _ in range(500)])
    for pm in (None, 0.5):
        assert_same_outcome((X, F, pm), 3, "int64")
        assert_same_outcome((X.astype(np.float32), F.astype(float), pm), 4, "float32")
