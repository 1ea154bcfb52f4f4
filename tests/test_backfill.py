"""backfill: validation order and texts, insertion in both modes, result forms, in-place writes,
and the differential test against the NumPy transcription."""

import numpy as np
import pytest
from conftest import INT_DTYPES, NUMERIC_DTYPES, layouts
from transcriptions.backfill import MESSAGES as MSG
from transcriptions.backfill import backfill as backfill_numpy

from evolab.backfill import backfill

IMPLS = [pytest.param(backfill, id="evolab"), pytest.param(backfill_numpy, id="numpy")]


def parents(n=10, cols=3):
    return np.arange(n * cols, dtype=float).reshape(n, cols)


def offspring(n=10, cols=3):
    return -1.0 - np.arange(n * cols, dtype=float).reshape(n, cols)


def col(values, dtype=float):
    return np.array(values, dtype=dtype).reshape(-1, 1)


class Spy:
    """Records the calls of np.random.rand and passes them on."""

    def __init__(self):
        self.calls = []
        self.rand = np.random.rand

    def __call__(self, *args):
        self.calls.append(args)
        return self.rand(*args)


@pytest.fixture
def rand_calls(monkeypatch):
    spy = Spy()
    monkeypatch.setattr(np.random, "rand", spy)
    return spy.calls


# ---- validation, in the order of the checks ----


class Subclass(np.ndarray):
    pass


C10, S10 = parents(10), offspring(10)
F10 = col(range(10))

# (case id, arguments, exception type, text); None as text: the interpreter's or NumPy's own.
VALIDATION = [
    ("Chrom 1-d", (np.zeros(2), S10), {}, ValueError, "need more than 1 value to unpack"),
    ("Chrom 0-d", (np.float64(1.0), S10), {}, ValueError, "need more than 0 values to unpack"),
    ("Chrom 3-d", (np.zeros((2, 2, 2)), S10), {}, ValueError, "too many values to unpack (expected 2)"),
    (
        "Chrom 3-d before SelCh 1-d",
        (np.zeros((2, 2, 2)), np.zeros(2)),
        {},
        ValueError,
        "too many values to unpack (expected 2)",
    ),
    ("SelCh 1-d", (C10, np.zeros(3)), {}, ValueError, "need more than 1 value to unpack"),
    ("Chrom list", ([[1.0]], S10), {}, AttributeError, "'list' object has no attribute 'shape'"),
    ("SUBPOP float", (C10, S10, 2.0), {}, RuntimeError, MSG["SUBPOP"]),
    ("SUBPOP bool", (C10, S10, True), {}, RuntimeError, MSG["SUBPOP"]),
    ("SUBPOP numpy int", (C10, S10, np.int64(2)), {}, RuntimeError, MSG["SUBPOP"]),
    ("SUBPOP string", (C10, S10, "2"), {}, TypeError, None),
    ("SUBPOP zero", (C10, S10, 0), {}, ZeroDivisionError, "division by zero"),
    ("Chrom 10 rows, SUBPOP 3", (C10, S10, 3), {}, RuntimeError, MSG["ChromSUBPOP"]),
    ("Chrom before SelCh", (C10, offspring(7), 3), {}, RuntimeError, MSG["ChromSUBPOP"]),
    ("SelCh 7 rows, SUBPOP 2", (C10, offspring(7), 2), {}, RuntimeError, MSG["SelChSUBPOP"]),
    ("SUBPOP before Select", (C10, S10, 3, 2), {}, RuntimeError, MSG["ChromSUBPOP"]),
    ("Select 2", (C10, S10, 1, 2), {}, RuntimeError, MSG["Select"]),
    ("Select 1.0", (C10, S10, 1, 1.0), {}, RuntimeError, MSG["Select"]),
    ("Select True", (C10, S10, 1, True), {}, RuntimeError, MSG["Select"]),
    ("Select -1", (C10, S10, 1, -1), {}, RuntimeError, MSG["Select"]),
    ("Select 2**63", (C10, S10, 1, 2**63), {}, RuntimeError, MSG["Select"]),
    ("Select 2**70", (C10, S10, 1, 2**70), {}, TypeError, None),  # np.isnan refuses it
    ("Select string", (C10, S10, 1, "1"), {}, TypeError, None),
    ("FitnVCh omitted", (C10, S10, 1, 1), {}, RuntimeError, MSG["FitnVCh"]),
    ("FitnVCh 1-d", (C10, S10, 1, 1, 1, np.arange(10.0)), {}, RuntimeError, MSG["FitnVCh"]),
    ("FitnVCh n x 2", (C10, S10, 1, 1, 1, np.zeros((10, 2))), {}, RuntimeError, MSG["FitnVCh"]),
    ("FitnVCh subclass", (C10, S10, 1, 1, 1, F10.view(Subclass)), {}, RuntimeError, MSG["FitnVCh"]),
    ("FitnVCh list", (C10, S10, 1, 1, 1, [[0.0]] * 10), {}, RuntimeError, MSG["FitnVCh"]),
    ("FitnVCh 0-d", (C10, S10, 1, 1, 1, np.array(1.0)), {}, IndexError, "tuple index out of range"),
    ("FitnVCh rows", (C10, S10, 1, 1, 1, col(range(9))), {}, RuntimeError, MSG["ChromFitnVCh"]),
    ("FitnVCh before INSR", (C10, S10, 1, 1, 2.0), {}, RuntimeError, MSG["FitnVCh"]),
    ("INSR -0.1", (C10, S10, 1, 0, -0.1), {}, RuntimeError, MSG["INSR"]),
    ("INSR 1.5", (C10, S10, 1, 0, 1.5), {}, RuntimeError, MSG["INSR"]),
    ("INSR string", (C10, S10, 1, 0, "0.5"), {}, TypeError, None),
    (
        "INSR complex",
        (C10, S10, 1, 0, 0.5j),
        {},
        TypeError,
        "float() argument must be a string or a real number, not 'complex'",
    ),
    ("INSR before FitnVSel", (C10, S10, 1, 0, 1.5, None, "bad"), {}, RuntimeError, MSG["INSR"]),
    ("FitnVSel omitted", (C10, S10, 1, 0, 0.5), {}, RuntimeError, MSG["FitnVSel"]),
    ("FitnVSel 1-d", (C10, S10, 1, 0, 0.5, None, np.arange(10.0)), {}, RuntimeError, MSG["FitnVSel"]),
    ("FitnVSel n x 2", (C10, S10, 1, 0, 0.5, None, np.zeros((10, 2))), {}, RuntimeError, MSG["FitnVSel"]),
    ("FitnVSel rows", (C10, S10, 1, 0, 0.5, None, col(range(11))), {}, RuntimeError, MSG["SelChFitnVSel"]),
    ("more offspring than parents", (parents(5), S10, 1, 0, 1), {}, RuntimeError, MSG["FitnVSel"]),
    (
        "FitnVSel before ObjV",
        (C10, S10, 1, 0, 0.5, None, None, None, np.zeros((10, 1))),
        {},
        RuntimeError,
        MSG["FitnVSel"],
    ),
    ("ObjVSel without ObjVCh", (C10, S10), {"ObjVSel": np.zeros((10, 2))}, RuntimeError, MSG["ObjVCh"]),
    (
        "ObjVCh rows",
        (C10, S10),
        {"ObjVCh": np.zeros((9, 2)), "ObjVSel": np.zeros((10, 2))},
        RuntimeError,
        MSG["ObjVCh"],
    ),
    ("ObjVCh list", (C10, S10), {"ObjVCh": [[0.0]] * 10, "ObjVSel": np.zeros((10, 1))}, RuntimeError, MSG["ObjVCh"]),
    ("ObjVCh without ObjVSel", (C10, S10), {"ObjVCh": np.zeros((10, 2))}, RuntimeError, MSG["ObjVSel"]),
    (
        "ObjVSel rows",
        (C10, S10),
        {"ObjVCh": np.zeros((10, 2)), "ObjVSel": np.zeros((9, 2))},
        RuntimeError,
        MSG["ObjVSel"],
    ),
    (
        "ObjVSel columns",
        (C10, S10),
        {"ObjVCh": np.zeros((10, 2)), "ObjVSel": np.zeros((10, 3))},
        RuntimeError,
        MSG["ObjVSel"],
    ),
    (
        "ObjVCh 1-d",
        (C10, S10),
        {"ObjVCh": np.zeros(10), "ObjVSel": np.zeros((10, 1))},
        IndexError,
        "tuple index out of range",
    ),
    (
        "ObjV before LegV",
        (C10, S10),
        {"ObjVCh": np.zeros((10, 2)), "LegVSel": np.ones((10, 1))},
        RuntimeError,
        MSG["ObjVSel"],
    ),
    ("LegVSel alone", (C10, S10), {"LegVSel": np.ones((10, 1))}, RuntimeError, MSG["LegVCh"]),
    ("LegVCh rows", (C10, S10), {"LegVCh": np.ones((9, 1)), "LegVSel": np.ones((10, 1))}, RuntimeError, MSG["LegVCh"]),
    ("LegVCh alone", (C10, S10), {"LegVCh": np.ones((10, 1))}, RuntimeError, MSG["LegVSel"]),
    (
        "LegVSel rows",
        (C10, S10),
        {"LegVCh": np.ones((10, 1)), "LegVSel": np.ones((9, 1))},
        RuntimeError,
        MSG["LegVSel"],
    ),
    (
        "LegV without ObjV",
        (C10, S10),
        {"LegVCh": np.ones((10, 1)), "LegVSel": np.ones((10, 1))},
        RuntimeError,
        MSG["LegVObjV"],
    ),
]


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize("args, kwargs, exc, text", [c[1:] for c in VALIDATION], ids=[c[0] for c in VALIDATION])
def test_validation_in_order_leaves_everything_untouched(impl, args, kwargs, exc, text, untouched):
    untouched(args, kwargs)
    np.random.seed(7)
    state = np.random.get_state()
    with pytest.raises(exc) as info:
        impl(*args, **kwargs)
    if exc is RuntimeError:
        assert type(info.value) is RuntimeError and info.value.args == (text,)
    elif text is not None:
        assert str(info.value) == text
    assert_same_state(state, np.random.get_state())


def test_errors_carry_the_operator_traceback_entry():
    with pytest.raises(RuntimeError) as info:
        backfill(C10, S10, 3)
    tb = info.value.__traceback__
    while tb.tb_next is not None:
        tb = tb.tb_next
    assert tb.tb_frame.f_code.co_name == "backfill.backfill"


def test_defaults_are_the_integers_1_0_1():
    assert backfill.__defaults__ == (1, 0, 1) + (None,) * 6
    assert [type(d) for d in backfill.__defaults__[:3]] == [int, int, int]


@pytest.mark.parametrize(
    "name, value",
    [
        ("SUBPOP", None),
        ("SUBPOP", np.nan),
        ("SUBPOP", np.float32("nan")),
        ("Select", None),
        ("Select", np.nan),
        ("INSR", None),
        ("INSR", np.nan),
    ],
)
def test_none_and_nan_take_the_default(name, value):
    a, b = parents(), parents()
    np.random.seed(3)
    backfill(a, offspring(), **{name: value})
    np.random.seed(3)
    backfill(b, offspring())
    assert np.array_equal(a, b)


# ---- INSR ----


def test_insr_zero_returns_chrom_alone_unchecked(rand_calls):
    C = parents()
    out = backfill(C, offspring(), 1, 0, 0, None, "not checked", np.zeros((10, 2)), "not checked", np.ones((10, 1)))
    assert out is C and np.array_equal(C, parents()) and rand_calls == []


@pytest.mark.parametrize(
    "INSR, per_block, inserted",
    [
        (0.25, 10, 2),  # 2.5 rounds to even
        (0.35, 10, 4),  # 3.5 rounds to even
        (0.15, 10, 2),  # 1.5
        (0.05, 10, 1),  # 0.5 rounds to 0, at least one is inserted
        (0.01, 10, 1),
        (0.5, 5, 2),  # 2.5
        (0.7, 5, 4),  # 3.5
    ],
)
def test_insr_times_block_size_rounds_half_to_even(INSR, per_block, inserted):
    C, S = parents(2 * per_block), offspring(2 * per_block)
    fit = col(np.r_[np.arange(per_block), np.arange(per_block)])  # the last offspring of a block is fittest
    backfill(C, S, 2, 0, INSR, None, fit)
    for b in range(2):
        block = slice(b * per_block, (b + 1) * per_block)
        changed = ~np.all(C[block] == parents(2 * per_block)[block], axis=1)
        assert changed.sum() == inserted
        fittest = S[block][per_block - inserted :]
        assert sorted(map(tuple, C[block][changed])) == sorted(map(tuple, fittest))


def test_insr_requires_fitnvsel_when_fewer_are_inserted():
    with pytest.raises(RuntimeError, match="FitnVSel must be an n"):
        backfill(parents(20), offspring(20), 2, 0, 0.25)


# ---- the two modes ----


def test_uniform_mode_replaces_every_row_with_one_draw(rand_calls):
    C, S = parents(), offspring()
    np.random.seed(11)
    out = backfill(C, S)
    assert out is C
    assert rand_calls == [(10, 1)]
    np.random.seed(11)
    order = np.argsort(np.random.rand(10, 1), 0)[:, 0]
    expected = parents()
    expected[order] = S
    assert np.array_equal(C, expected)


def test_uniform_mode_draws_once_per_subpopulation_in_order(rand_calls):
    C, S = parents(12), offspring(12)
    np.random.seed(5)
    backfill(C, S, 3)
    assert rand_calls == [(4, 1)] * 3
    np.random.seed(5)
    expected = parents(12)
    for b in range(3):
        order = np.argsort(np.random.rand(4, 1), 0)[:, 0] + 4 * b
        expected[order] = S[4 * b : 4 * b + 4]
    assert np.array_equal(C, expected)


def test_fitness_mode_gives_the_least_fit_parents_the_offspring_in_order(rand_calls):
    C, S = parents(6, 2), offspring(6, 2)
    fit = col([3, 1, 2, 0.5, 9, 4])  # two blocks: least fit first, 1 2 0 and 3 5 4
    np.random.seed(2)
    state = np.random.get_state()
    backfill(C, S, 2, 1, 1, fit)
    assert rand_calls == []
    assert_same_state(state, np.random.get_state())
    assert np.array_equal(C, S[[2, 0, 1, 3, 5, 4]])


def test_fitness_mode_ties_fall_as_numpys_default_argsort_leaves_them():
    fit = col([1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0] * 2)
    C, S = parents(40), offspring(40)
    backfill(C, S, 2, 1, 1, fit)
    expected = parents(40)
    for b in range(2):
        expected[np.argsort(fit[20 * b : 20 * b + 20], 0)[:, 0] + 20 * b] = S[20 * b : 20 * b + 20]
    assert np.array_equal(C, expected)


def test_twice_as_many_offspring_insert_the_fittest_on_the_least_fit():
    C, S = parents(4), offspring(8)
    FitnVCh = col([5, 1, 7, 3])
    FitnVSel = col([0, 9, 2, 8, 4, 7, 1, 3])  # fittest: 1 then 3 in block 0, 5 then 4 in block 1
    backfill(C, S, 2, 1, 1, FitnVCh, FitnVSel)  # least fit parents: 1 then 0, 3 then 2
    assert np.array_equal(C, S[[3, 1, 4, 5]])


def test_objectives_and_feasibility_follow_their_rows_in_both_modes():
    for Select in (0, 1):
        C, S = parents(8, 2), offspring(8, 2)
        ObjVCh, ObjVSel = C[:, :1] * 10, S[:, :1] * 10
        LegVCh, LegVSel = np.zeros((8, 1), np.int32), np.arange(1, 9, dtype=np.int32).reshape(8, 1)
        np.random.seed(Select)
        out = backfill(C, S, 2, Select, 0.5, col(range(8)), col(range(8)), ObjVCh.copy(), ObjVSel, LegVCh, LegVSel)
        assert out[0] is C
        assert np.array_equal(out[1], C[:, :1] * 10)
        changed = ~np.all(C == parents(8, 2), axis=1)
        assert changed.sum() == 4
        assert np.array_equal(LegVCh[changed, 0], -C[changed, 0] / 2 + 0.5)
        assert np.all(LegVCh[~changed] == 0)


# ---- result forms, in-place writes, dtypes ----


def test_result_forms_are_the_objects_passed_in():
    C, ObjVCh, LegVCh = parents(4), np.zeros((4, 2)), np.zeros((4, 1))
    S, ObjVSel, LegVSel = offspring(4), np.ones((4, 2)), np.ones((4, 1))
    assert backfill(C, S) is C
    two = backfill(C, S, ObjVCh=ObjVCh, ObjVSel=ObjVSel)
    assert type(two) is list and len(two) == 2 and two[0] is C and two[1] is ObjVCh
    three = backfill(C, S, 1, 0, 1, None, None, ObjVCh, ObjVSel, LegVCh, LegVSel)
    assert type(three) is list and len(three) == 3
    assert three[0] is C and three[1] is ObjVCh and three[2] is LegVCh
    assert np.all(ObjVCh == 1) and np.all(LegVCh == 1)


@pytest.mark.parametrize("dtype", INT_DTYPES + ["bool", "float16", "float32"])
def test_each_written_array_keeps_its_dtype_and_casts_as_numpy_assigns(dtype):
    S = np.array([[0.5, 2.7, -1.2], [3.9, 0.0, 1.5]])
    if dtype.startswith("uint"):
        S = np.abs(S)
    C = np.zeros((2, 3), dtype)
    out = backfill(C, S, 1, 1, 1, col([0, 1]))
    expected = np.zeros((2, 3), dtype)
    expected[[0, 1]] = S
    assert out is C and C.dtype == np.dtype(dtype) and np.array_equal(C, expected)


def test_a_one_column_breeding_population_broadcasts_and_other_widths_fail():
    C = parents(3)
    backfill(C, col([7, 8, 9]), 1, 1, 1, col([0, 1, 2]))
    assert np.array_equal(C, np.repeat(col([7, 8, 9]), 3, axis=1))
    with pytest.raises(ValueError, match="could not be broadcast"):
        backfill(parents(3), offspring(3, 2), 1, 1, 1, col([0, 1, 2]))


def test_blocks_already_written_stay_written_when_a_later_block_fails():
    C = parents(4)
    S = np.array([[1.0, 2, 3], [4, 5, 6], ["x", 8, 9], [1, 2, 3]], dtype=object)
    with pytest.raises(ValueError, match="could not convert string to float: 'x'"):
        backfill(C, S, 2, 1, 1, col([0, 1, 0, 1]))
    assert np.array_equal(C[:2], S[:2].astype(float)) and np.array_equal(C[2:], parents(4)[2:])


def test_chrom_is_written_before_a_read_only_objvch_fails():
    C, ObjVCh = parents(2), np.zeros((2, 1))
    ObjVCh.flags.writeable = False
    with pytest.raises(ValueError, match="assignment destination is read-only"):
        backfill(C, offspring(2), 1, 1, 1, col([0, 1]), None, ObjVCh, np.ones((2, 1)))
    assert np.array_equal(C, offspring(2)) and np.all(ObjVCh == 0)


# ---- empty populations insert nothing ----


@pytest.mark.parametrize("Select", [0, 1])
def test_an_empty_breeding_population_inserts_nothing_but_still_draws(Select, rand_calls):
    C, ObjVCh, LegVCh = parents(6), np.zeros((6, 2)), np.zeros((6, 1))
    out = backfill(
        C, np.zeros((0, 3)), 3, Select, 1, col(range(6)), None, ObjVCh, np.zeros((0, 2)), LegVCh, np.zeros((0, 1))
    )
    assert out == [C, ObjVCh, LegVCh] and out[0] is C
    assert np.array_equal(C, parents(6))
    assert rand_calls == ([(2, 1)] * 3 if Select == 0 else [])


def test_an_empty_population_inserts_nothing_but_still_draws(rand_calls):
    C = np.zeros((0, 3))
    assert backfill(C, offspring(4), 2, 0, 1, None, col(range(4))) is C
    assert rand_calls == [(0, 1)] * 2
    assert backfill(C, np.zeros((0, 3)), 2) is C


def numpy_assignment_error(dst, src):
    none = np.zeros((0, 1), dtype=np.intp)
    with pytest.raises(ValueError) as info:
        dst[none, :] = src[none, :]
    return str(info.value)


@pytest.mark.parametrize("impl", IMPLS)
@pytest.mark.parametrize(
    "C, S, extra",
    [
        (parents(4), np.zeros((0, 5)), ()),  # no offspring
        (parents(4), np.zeros((0, 5)), (2, 1, 1, col(range(4)))),  # per block, by fitness
        (np.zeros((0, 3)), offspring(4, 2), (1, 0, 1, None, col(range(4)))),  # no parents
    ],
)
def test_nothing_to_insert_still_refuses_columns_that_disagree_as_numpy_does(impl, C, S, extra):
    expected = numpy_assignment_error(C.copy(), S)
    before = C.copy()
    with pytest.raises(ValueError) as info:
        impl(C, S, *extra)
    assert str(info.value) == expected and "could not be broadcast" in expected
    assert np.array_equal(C, before)


def test_nothing_to_insert_still_refuses_objective_columns_that_disagree():
    C, ObjVCh, LegVCh = parents(4), np.zeros((4, 2)), np.zeros((4, 1))
    S, ObjVSel, LegVSel = np.zeros((0, 3)), np.zeros((0, 2)), np.zeros((0, 3))
    expected = numpy_assignment_error(LegVCh.copy(), LegVSel)  # LegV columns are not compared by the checks
    with pytest.raises(ValueError) as info:
        backfill(C, S, 1, 0, 1, None, None, ObjVCh, ObjVSel, LegVCh, LegVSel)
    assert str(info.value) == expected


def test_np_is_looked_up_at_call_time(monkeypatch):
    import evolab.backfill as mod

    monkeypatch.delattr(mod, "np")
    with pytest.raises(NameError, match="name 'np' is not defined"):
        mod.backfill(parents(), offspring())


def test_a_rebound_np_supplies_the_draws_and_the_sorts(monkeypatch):
    import types

    import evolab.backfill as mod

    calls = []

    def rand(*shape):
        calls.append(("rand", shape))
        return np.arange(shape[0], 0, -1, dtype=float).reshape(shape)  # descending: reverses each block

    def argsort(a, axis):
        calls.append(("argsort", a.shape))
        return np.argsort(a, axis)

    fake = types.SimpleNamespace(
        isnan=np.isnan, ndarray=np.ndarray, argsort=argsort, random=types.SimpleNamespace(rand=rand)
    )
    monkeypatch.setattr(mod, "np", fake)
    C, S = parents(6), offspring(6)
    mod.backfill(C, S, 2)
    assert calls == [("rand", (3, 1)), ("argsort", (3, 1))] * 2
    assert np.array_equal(C, S[[2, 1, 0, 5, 4, 3]])


@pytest.mark.parametrize("patch", ["numpy.isnan", "the module's np"])
def test_a_replaced_isnan_is_called_on_subpop_select_and_insr(monkeypatch, patch):
    # The plain ints and floats that NumPy's own isnan answers are answered natively; any other
    # isnan in its place is called on each argument, as the transcription calls it.
    import types

    import evolab.backfill as mod

    seen, numpy_isnan = [], np.isnan

    def isnan(x):
        seen.append(x)
        return numpy_isnan(x)

    if patch == "numpy.isnan":
        monkeypatch.setattr(np, "isnan", isnan)
    else:
        fake = types.SimpleNamespace(isnan=isnan, ndarray=np.ndarray, argsort=np.argsort, random=np.random)
        monkeypatch.setattr(mod, "np", fake)
    mod.backfill(parents(), offspring(), 2, 0, 0.5, None, -col(range(10)))
    assert seen == [2, 0, 0.5]


# ---- differential test against the transcription ----


def assert_same_state(a, b):
    assert a[0] == b[0] and np.array_equal(a[1], b[1]) and a[2:] == b[2:]


X87 = np.finfo(np.longdouble).nmant == 63  # 80-bit extended numbers padded to 12 or 16 bytes


def value_bytes(a):
    """The bytes that carry the values (not the padding of x87 extended numbers)."""
    if X87 and a.dtype.type in (np.longdouble, np.clongdouble):
        parts = 1 if a.dtype.type is np.longdouble else 2
        native = np.ascontiguousarray(a, dtype=a.dtype.newbyteorder("="))
        raw = native.view(np.uint8).reshape(-1, parts, a.dtype.itemsize // parts)
        return raw[:, :, :10].tobytes()
    return a.tobytes()


def snapshot(a):
    if isinstance(a, np.ndarray):
        values = repr(a.tolist()) if a.dtype == object else value_bytes(a)
        return (type(a), a.dtype.str, a.shape, values)
    return ("value", repr(a))


def outcome(impl, make, seed):
    args, kwargs = make()
    passed = list(args) + list(kwargs.values())
    np.random.seed(seed)
    try:
        res, err = impl(*args, **kwargs), None
    except Exception as e:  # compared below: type and text
        res, err = None, (type(e), str(e))

    def form(r):
        for i, a in enumerate(passed):
            if r is a:
                return ("argument", i)
        if type(r) is list:
            return ("list", [form(x) for x in r])
        return ("new", snapshot(r))

    return form(res), err, np.random.get_state(), [snapshot(a) for a in passed]


def assert_same_outcome(make, seed, note):
    ours, ref = outcome(backfill, make, seed), outcome(backfill_numpy, make, seed)
    assert ours[0] == ref[0], note
    assert ours[1] == ref[1], note
    assert_same_state(ours[2], ref[2])
    for i, (a, b) in enumerate(zip(ours[3], ref[3])):
        assert a == b, f"{note}: argument {i} differs"


def layout_of(rs, a):
    if rs.rand() < 0.5 or not isinstance(a, np.ndarray) or a.dtype == object:
        return a
    options = list(layouts(a))
    return options[rs.randint(len(options))][1]


def values(rs, shape, dtype, nan=False):
    v = rs.randint(-4, 5, size=shape)
    if np.dtype(dtype).kind == "u":
        v = np.abs(v)
    out = v.astype(dtype)
    if nan and np.dtype(dtype).kind in "fc" and out.size:
        out.flat[rs.randint(out.size)] = np.nan
    return out


def generated_case(seed):
    """Inputs of one generated call, rebuilt identically on every call of the returned function."""

    def make():
        rs = np.random.RandomState(seed)
        S = [1, 1, 2, 3, None, np.nan, -2, 0, 2.0][rs.randint(9)]
        blocks = S if isinstance(S, int) and S > 0 else 1
        NIND = [0, 1, 2, 3, 4, 7][rs.randint(6)]
        NSEL = [NIND, NIND, 2 * NIND, 0, 1, 5][rs.randint(6)]
        cols = [0, 1, 2, 4][rs.randint(4)]
        dtypes = NUMERIC_DTYPES + ["complex128"]
        dP = dtypes[rs.randint(len(dtypes))]
        dO = dP if rs.rand() < 0.7 else dtypes[rs.randint(len(dtypes))]
        colsO = cols if rs.rand() < 0.8 else [1, cols + 1][rs.randint(2)]
        Chrom = layout_of(rs, values(rs, (blocks * NIND, cols), dP))
        SelCh = layout_of(rs, values(rs, (blocks * NSEL, colsO), dO, nan=rs.rand() < 0.2))
        if rs.rand() < 0.05:
            Chrom.flags.writeable = False
        if rs.rand() < 0.08 and NIND == NSEL and cols == colsO:
            SelCh = Chrom if rs.rand() < 0.5 else Chrom[::-1]  # offspring read from the parents' memory
        Select = [0, 1, None, np.nan][rs.randint(4)]
        INSR = [1, 1.0, None, np.nan, 0.5, 0.25, 0.35, 0.01, 0.7, 0, True][rs.randint(11)]
        fdt = ["float64", "float32", "int64", "int8", "uint8", "float16", "bool", "longdouble"]

        def fitness(n):
            shape = (n, 1) if rs.rand() < 0.9 else [(n,), (n, 1, 2), (n, 2)][rs.randint(3)]
            f = layout_of(rs, values(rs, shape, fdt[rs.randint(len(fdt))], nan=rs.rand() < 0.3))
            return f if rs.rand() < 0.95 else f.astype(object)

        FitnVCh = fitness(blocks * NIND) if rs.rand() < 0.9 else None
        if FitnVCh is not None and rs.rand() < 0.1 and cols >= 1 and Chrom.dtype != object:
            FitnVCh = Chrom[:, :1]  # fitness read from the parents' memory
        FitnVSel = fitness(blocks * NSEL) if rs.rand() < 0.9 else None
        kw = {}
        if rs.rand() < 0.5:
            M = [1, 2][rs.randint(2)]
            kw["ObjVCh"] = layout_of(rs, values(rs, (blocks * NIND, M), dtypes[rs.randint(len(dtypes))]))
            kw["ObjVSel"] = layout_of(rs, values(rs, (blocks * NSEL, M), dtypes[rs.randint(len(dtypes))], nan=True))
            if rs.rand() < 0.6:
                shapeP = (blocks * NIND, 1) if rs.rand() < 0.8 else (blocks * NIND,)
                shapeO = (blocks * NSEL, 1) if rs.rand() < 0.8 else (blocks * NSEL,)
                kw["LegVCh"] = layout_of(rs, values(rs, shapeP, ["int64", "bool", "float64"][rs.randint(3)]))
                kw["LegVSel"] = layout_of(rs, values(rs, shapeO, ["int64", "bool", "float64"][rs.randint(3)]))
        args = [Chrom, SelCh, S, Select, INSR, FitnVCh, FitnVSel]
        if rs.rand() < 0.3:  # the same call by keyword
            names = ["Chrom", "SelCh", "SUBPOP", "Select", "INSR", "FitnVCh", "FitnVSel"]
            kw.update(zip(names[2:], args[2:]))
            args = args[:2]
        return tuple(args), kw

    return make


@pytest.mark.parametrize("first", range(0, 3000, 500))
def test_matches_the_transcription_on_generated_inputs(first):
    for seed in range(first, first + 500):
        assert_same_outcome(generated_case(seed), seed, f"seed {seed}")


@pytest.mark.parametrize("dtype", NUMERIC_DTYPES + ["complex64", "clongdouble"])
def test_matches_the_transcription_for_every_dtype_and_layout(dtype):
    rs = np.random.RandomState(0)
    base_C, base_S = values(rs, (12, 3), dtype), values(rs, (12, 3), dtype)
    fit = values(rs, (12, 1), "int8")
    for (nc, _C), (ns, _S) in [(c, s) for c in layouts(base_C) for s in layouts(base_S)]:
        for Select, INSR in [(0, 1), (1, 1), (1, 0.5), (0, 0.25)]:

            def make():
                Cc = {n: a for n, a in layouts(base_C)}[nc]
                Sc = {n: a for n, a in layouts(base_S)}[ns]
                return (Cc, Sc, 3, Select, INSR, fit, fit), {"ObjVCh": Cc[:, :2].copy(), "ObjVSel": Sc[:, 1:].copy()}

            assert_same_outcome(make, 1, f"{dtype} {nc} {ns} Select {Select} INSR {INSR}")


def aliased_case(kind):
    def make():
        base = np.arange(36.0).reshape(12, 3) % 7
        if kind == "SelCh is Chrom":
            C = base[:8]
            return (C, C, 2, 0, 1), {}
        if kind == "SelCh overlaps Chrom":
            return (base[:8], base[2:10], 2, 0, 1), {}
        if kind == "FitnVCh reads rows written by the block before":
            return (base[4:], base[:8] * -1, 2, 1, 1, base[:8, :1]), {}
        if kind == "FitnVSel reads rows written by the block before":
            return (base[4:8], base[:8] * -1, 2, 1, 0.5, base[:4, 2:], base[:8, :1]), {}
        if kind == "ObjVSel reads Chrom after it was written":
            C = base[:8]
            return (C, base[4:] * -1, 2, 0, 1), {"ObjVCh": np.zeros((8, 2)), "ObjVSel": C[:, 1:]}
        if kind == "Chrom rows overlap each other":
            C = np.lib.stride_tricks.as_strided(base.ravel()[:9], shape=(4, 3), strides=(16, 8))
            return (C, -base[:4], 2, 0, 1), {}
        raise AssertionError(kind)

    return make


@pytest.mark.parametrize(
    "kind",
    [
        "SelCh is Chrom",
        "SelCh overlaps Chrom",
        "FitnVCh reads rows written by the block before",
        "FitnVSel reads rows written by the block before",
        "ObjVSel reads Chrom after it was written",
        "Chrom rows overlap each other",
    ],
)
def test_shared_memory_is_read_as_numpy_reads_it_block_after_block(kind):
    for seed in range(20):
        assert_same_outcome(aliased_case(kind), seed, f"{kind}, seed {seed}")


def matrix(a):
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", PendingDeprecationWarning)
        return np.asmatrix(a)


@pytest.mark.parametrize("wrap", [lambda a: a.view(Subclass), matrix], ids=["subclass", "matrix"])
def test_array_subclasses_are_indexed_and_assigned_as_numpy_does(wrap):
    for Select, INSR in [(0, 1), (1, 1), (1, 0.5), (0, 0.25)]:

        def make():
            rs = np.random.RandomState(4)
            C, S = wrap(rs.randint(0, 9, (8, 3)).astype(float)), wrap(rs.randint(0, 9, (8, 3)))
            fit = values(rs, (8, 1), "int8")
            return (C, S, 2, Select, INSR, fit, fit), {"ObjVCh": np.zeros((8, 2)), "ObjVSel": np.ones((8, 2))}

        assert_same_outcome(make, 0, f"Select {Select} INSR {INSR}")


def _fitness_with_ties(where, n=200, NIns=100, seed=3):
    """A fitness block of n distinct values, then equal keys placed relative to the sorted
    position NIns (the first row not inserted): only past it, across its edge, inside the
    inserted prefix, as -0.0 beside 0.0, or a NaN; or distinct values a few subnormals apart."""
    rs = np.random.RandomState(seed)
    v = rs.permutation(n).astype(float) + 1.0
    order = np.argsort(v)
    if where == "past the prefix":
        v[order[NIns + 5 : NIns + 40]] = v[order[NIns + 5]]
    elif where == "across its edge":
        v[order[NIns]] = v[order[NIns - 1]]
    elif where == "inside it":
        v[order[10:30]] = v[order[10]]
    elif where == "signed zeros":
        v[order[3]], v[order[4]] = 0.0, -0.0
        v[order[:3]] = -1.0 - np.arange(3)
    elif where == "a NaN":
        v[order[-1]] = np.nan
    elif where == "subnormal spread":  # distinct, but too close for n buckets over their range
        v = v * 5e-324
    return v.reshape(-1, 1)


@pytest.mark.parametrize(
    "where", ["none", "past the prefix", "across its edge", "inside it", "signed zeros", "a NaN", "subnormal spread"]
)
@pytest.mark.parametrize("select", [0, 1])
def test_orders_are_numpys_wherever_ties_fall(where, select):
    """The orders sorted natively and those left to NumPy (equal keys that decide the inserted
    rows) agree with the transcription, on the parents' fitness and the offspring's (negated,
    so that its sorted positions are the parents'). One block inserts 100 of 200 rows; two
    blocks put the ties elsewhere relative to their prefixes of 50."""
    fit = _fitness_with_ties(where)
    for SUBPOP in (1, 2):

        def make():
            rs = np.random.RandomState(11)
            return (rs.rand(200, 3), rs.rand(200, 3), SUBPOP, select, 0.5, fit.copy(), -fit), {}

        assert_same_outcome(make, 5, f"{where}, SUBPOP {SUBPOP}")
