"""archivethin: cutting a Pareto archive by crowding distance."""

import warnings

import numpy as np
import pytest
from conftest import layouts
from transcriptions.archive import MSG_NUM
from transcriptions.archive import archivethin as archivethin_numpy

import evolab.archivethin as module
from evolab.archivethin import archivethin


@pytest.fixture
def draws(monkeypatch):
    """Records every np.random.choice call and passes it on to NumPy."""
    calls = []
    real = np.random.choice

    def choice(*args, **kwargs):
        calls.append((np.array(args[0]).tolist(), args[1:], kwargs))
        return real(*args, **kwargs)

    monkeypatch.setattr(np.random, "choice", choice)
    return calls


def ten_point_front():
    """Two objectives, ten mutually non-dominated rows with distinct values; row 4 is the
    unique interior row of largest distance."""
    f1 = np.array([0.0, 1.0, 2.0, 3.0, 4.5, 6.0, 7.0, 8.0, 8.5, 9.0])
    f2 = np.array([9.0, 8.5, 8.0, 7.0, 5.0, 3.0, 2.0, 1.0, 0.5, 0.0])
    ObjV = np.stack([f1, f2], axis=1)
    return np.arange(10.0).reshape(-1, 1), ObjV


# ---- no thinning: the very objects, no draw ----


@pytest.mark.parametrize("NUM", [None, 10, 11, np.int64(10), 10.0])
def test_nothing_to_thin_returns_the_arguments_without_a_draw(NUM, draws):
    NDSet, ObjV = ten_point_front()
    state = np.random.get_state()
    r = archivethin(NDSet, ObjV, NUM)
    assert type(r) is list and r[0] is NDSet and r[1] is ObjV
    assert draws == [] and np.array_equal(np.random.get_state()[1], state[1])


@pytest.mark.parametrize("NUM", [0, -1, 0.0, np.int8(-3), False])
def test_num_not_above_zero_is_refused(NUM):
    NDSet, ObjV = ten_point_front()
    with pytest.raises(RuntimeError) as info:
        archivethin(NDSet, ObjV, NUM)
    assert str(info.value) == MSG_NUM


@pytest.mark.parametrize("NUM", ["3", [3], 2.5])
def test_num_of_another_type_gets_the_interpreters_type_error(NUM):
    NDSet, ObjV = ten_point_front()
    for fn in (archivethin, archivethin_numpy):
        with pytest.raises(TypeError):
            fn(NDSet, ObjV, NUM)


# ---- the ten-point front ----


def test_num_one_draws_one_of_the_end_rows(draws):
    NDSet, ObjV = ten_point_front()
    seen = set()
    for seed in range(20):
        np.random.seed(seed)
        r = archivethin(NDSet, ObjV, 1)
        assert r[0].shape == (1, 1)
        seen.add(r[0][0, 0])
    assert seen == {0.0, 9.0}
    assert draws[0] == ([0, 9], (1,), {"replace": False})


def test_num_two_gives_both_end_rows_once(draws):
    NDSet, ObjV = ten_point_front()
    for seed in range(10):
        np.random.seed(seed)
        r = archivethin(NDSet, ObjV, 2)
        assert sorted(r[0][:, 0]) == [0.0, 9.0]  # never the same row twice
    assert all(d == ([0, 9], (2,), {"replace": False}) for d in draws)


def test_num_three_gives_the_end_rows_then_the_widest_interior_row(draws):
    NDSet, ObjV = ten_point_front()
    r = archivethin(NDSet, ObjV, 3)
    order = np.argsort(-np.where(np.isin(np.arange(10), [0, 9]), np.inf, 0.0), 0)[:2]
    assert r[0][:, 0].tolist() == order.tolist() + [4.0]
    assert np.array_equal(r[1], ObjV[r[0][:, 0].astype(int)])
    assert draws == [([4], (1,), {"replace": False})]  # the one-row tie group is still drawn from


def test_tie_group_straddling_the_cut_is_refilled_from_all_of_it(draws):
    # rows 1, 2 and 3 have the same distance; the cut at 3 takes the two ends and one of them
    ObjV = np.array([[0.0, 4.0], [1.0, 3.0], [2.0, 2.0], [3.0, 1.0], [4.0, 0.0]])
    NDSet = np.arange(5).reshape(-1, 1)
    picked = set()
    for seed in range(30):
        np.random.seed(seed)
        r = archivethin(NDSet, ObjV, 3)
        rows = r[0][:, 0].tolist()
        assert len(set(rows)) == 3 and set(rows[:2]) == {0, 4}
        picked.add(rows[2])
    assert picked == {1, 2, 3}
    assert draws[0] == ([1, 2, 3], (1,), {"replace": False})


def test_whole_tie_group_inside_the_cut_is_drawn_without_replacement(draws):
    ObjV = np.array([[0.0, 4.0], [1.0, 3.0], [2.0, 2.0], [3.0, 1.0], [4.0, 0.0], [2.0, 2.0]])
    NDSet = np.arange(6).reshape(-1, 1)
    for seed in range(30):
        np.random.seed(seed)
        r = archivethin(NDSet, ObjV, 4)
        assert len(set(r[0][:, 0].tolist())) == 4
    assert all(d[2] == {"replace": False} for d in draws)


def test_constant_objective_adds_no_gap_but_has_end_rows():
    ObjV = np.array([[0.0, 5.0], [1.0, 5.0], [3.0, 5.0], [6.0, 5.0], [10.0, 5.0]])
    np.random.seed(0)
    r = archivethin(np.arange(5).reshape(-1, 1), ObjV, 4)
    np.random.seed(0)
    s = archivethin_numpy(np.arange(5).reshape(-1, 1), ObjV, 4)
    assert np.array_equal(r[0], s[0])
    # the constant column's sort puts rows first and last: with the first column's ends at most 4 infinite rows
    assert len(set(r[0][:, 0].tolist())) == 4


def test_negated_objectives_give_the_same_rows():
    rs = np.random.RandomState(4)
    ObjV = rs.rand(40, 3)
    NDSet = np.arange(40).reshape(-1, 1)
    a = archivethin(NDSet, ObjV, 15)[0][:, 0]
    b = archivethin(NDSet, -ObjV, 15)[0][:, 0]
    assert sorted(a) == sorted(b)


class ReversedState(np.random.RandomState):
    """A generator whose own permutation differs from RandomState's."""

    def permutation(self, x):
        return super().permutation(x)[::-1]


@pytest.mark.parametrize("make", [np.random.RandomState, ReversedState], ids=["another RandomState", "a subclass"])
@pytest.mark.parametrize("evenly", [False, True], ids=["one row at the cut", "28 tied rows"])
def test_a_choice_of_any_generator_draws_as_calling_it_would(monkeypatch, make, evenly):
    # NumPy's own choice is reached through the permutation its body takes; a choice bound to
    # another generator draws from that one, and a subclass's own permutation is the one taken
    column = np.arange(30.0) if evenly else np.random.RandomState(3).rand(30)
    ObjV = np.stack([column, np.zeros(30)], axis=1)  # evenly spaced: every interior row ties
    NDSet = np.arange(30).reshape(-1, 1)
    ours, theirs = make(7), make(7)
    monkeypatch.setattr(np.random, "choice", ours.choice)
    got = archivethin(NDSet, ObjV, 20)
    monkeypatch.setattr(np.random, "choice", theirs.choice)
    want = archivethin_numpy(NDSet, ObjV, 20)
    assert all(np.array_equal(g, w) for g, w in zip(got, want))
    a, b = ours.get_state(), theirs.get_state()
    assert np.array_equal(a[1], b[1]) and a[2:] == b[2:]


def test_a_cut_of_more_tied_rows_than_the_tie_group_gets_numpys_error(monkeypatch):
    # an argsort that repeats a row makes the cut hold more tied rows than there are: NumPy's
    # own choice is then called, and refuses the sample as a larger one than the population
    class RepeatingNp:
        random = np.random

        def argsort(self, a, axis=-1):
            return np.zeros(len(a), dtype=np.intp) if np.ndim(a) == 1 and len(a) == 10 else np.argsort(a, axis)

        def __getattr__(self, name):
            return getattr(np, name)

    monkeypatch.setattr(module, "np", RepeatingNp())
    NDSet, ObjV = ten_point_front()
    state = np.random.get_state()
    with pytest.raises(ValueError, match="larger sample than population"):
        archivethin(NDSet, ObjV, 4)
    assert np.array_equal(np.random.get_state()[1], state[1])


def test_draw_comes_through_the_modules_np_at_call_time(monkeypatch):
    class FakeRandom:
        def choice(self, a, k, replace=True):
            return np.asarray(a)[::-1][:k]

    class FakeNp:
        random = FakeRandom()

        def __getattr__(self, name):
            return getattr(np, name)

    monkeypatch.setattr(module, "np", FakeNp())
    ObjV = np.array([[0.0, 4.0], [1.0, 3.0], [2.0, 2.0], [3.0, 1.0], [4.0, 0.0]])
    r = archivethin(np.arange(5).reshape(-1, 1), ObjV, 3)
    assert r[0][2, 0] == 3


# ---- errors where the documented steps fail ----


@pytest.mark.parametrize(
    "name, NDSet, NDSetObjV, NUM, exc",
    [
        ("one-dimensional NDSetObjV", np.zeros((4, 1)), np.zeros(4), 2, IndexError),
        ("one-dimensional NDSet", np.zeros(4), np.arange(8.0).reshape(4, 2), 2, IndexError),
        ("NDSet without shape", [[0]] * 4, np.zeros((4, 2)), 2, AttributeError),
        ("complex objectives", np.zeros((4, 1)), np.arange(8).reshape(4, 2) * (1 + 1j), 2, TypeError),
        ("bool objectives", np.zeros((4, 1)), np.eye(4, 2, dtype=bool), 2, TypeError),
        ("empty NDSetObjV", np.zeros((4, 1)), np.zeros((0, 2)), 2, ValueError),
        ("NDSetObjV with no objectives", np.zeros((4, 1)), np.zeros((0, 0)), 2, IndexError),
        ("fewer NDSet rows than NDSetObjV", np.zeros((3, 1)), np.arange(12.0).reshape(6, 2), 2, IndexError),
    ],
)
def test_errors_are_those_of_the_numpy_steps(name, NDSet, NDSetObjV, NUM, exc):
    states, errors = [], []
    for fn in (archivethin, archivethin_numpy):
        np.random.seed(3)
        with pytest.raises(exc) as info:
            fn(NDSet, NDSetObjV, NUM)
        errors.append(str(info.value))
        states.append(np.random.get_state()[1].copy())
    assert errors[0] == errors[1]
    assert np.array_equal(states[0], states[1])


def test_inputs_are_not_changed():
    rs = np.random.RandomState(1)
    NDSet, ObjV = rs.rand(30, 3), rs.randint(0, 4, (30, 2)).astype(float)
    copies = NDSet.copy(), ObjV.copy()
    NDSet.flags.writeable = ObjV.flags.writeable = False
    archivethin(NDSet, ObjV, 9)
    assert np.array_equal(NDSet, copies[0]) and np.array_equal(ObjV, copies[1])


# ---- mended: exact integer arithmetic ----


def test_integer_gaps_and_range_do_not_wrap_around():
    ObjV = np.array([[-100, 0], [-50, 1], [0, 2], [90, 3], [100, 4], [20, 5]], dtype=np.int8)
    wide = ObjV.astype(np.int64)
    for NUM in (2, 3, 4):
        np.random.seed(NUM)
        a = archivethin(np.arange(6).reshape(-1, 1), ObjV, NUM)
        np.random.seed(NUM)
        b = archivethin(np.arange(6).reshape(-1, 1), wide, NUM)
        assert np.array_equal(a[0], b[0])


# ---- against the NumPy transcription ----

DTYPES = ["float64", "float32", "float16", "longdouble", "int64", "int8", "uint8", "uint64", "int32"]


def generated(rs, dtype):
    N, M = rs.randint(2, 16), rs.randint(0, 4)
    kind = rs.randint(3)
    if kind == 0:
        ObjV = rs.rand(N, M) * 10
    elif kind == 1:  # many ties
        ObjV = rs.randint(0, 4, (N, M))
    else:
        ObjV = rs.randint(0, 60, (N, M)) / 8
    ObjV = ObjV.astype(dtype)
    if ObjV.dtype.kind == "f" and ObjV.size and rs.rand() < 0.15:
        ObjV.flat[rs.randint(ObjV.size)] = rs.choice([np.nan, np.inf, -np.inf])
    if rs.rand() < 0.2 and N > 2:  # duplicated rows
        ObjV[1] = ObjV[0]
    return rs.rand(N, 2), ObjV, rs.randint(1, N + 1)


def compare_with_transcription(NDSet, NDSetObjV, NUM, seed):
    outcomes, states = [], []
    for fn in (archivethin, archivethin_numpy):
        np.random.seed(seed)
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("error")
                outcomes.append(fn(NDSet, NDSetObjV, NUM))
        except Exception as e:  # noqa: BLE001 - both sides must fail alike
            outcomes.append(e)
        state = np.random.get_state()
        states.append((state[1].tolist(), state[2]))
    ours, ref = outcomes
    assert states[0] == states[1]
    if isinstance(ref, Exception) or isinstance(ours, Exception):
        assert type(ours) is type(ref) and str(ours) == str(ref)
        return
    assert type(ours) is list and len(ours) == 2
    for a, b in zip(ours, ref):
        assert a.dtype == b.dtype and a.shape == b.shape
        assert np.array_equal(a, b, equal_nan=True)


@pytest.mark.parametrize("dtype", DTYPES)
def test_matches_transcription_on_generated_inputs(dtype):
    rs = np.random.RandomState(sum(map(ord, dtype)))
    for trial in range(200):
        NDSet, ObjV, NUM = generated(rs, dtype)
        try:
            compare_with_transcription(NDSet, ObjV, NUM, trial)
        except AssertionError as e:
            raise AssertionError(f"{dtype} trial {trial}: NUM={NUM}\n{ObjV!r}") from e


def test_matches_transcription_in_every_layout():
    rs = np.random.RandomState(8)
    for trial in range(40):
        NDSet, ObjV, NUM = generated(rs, rs.choice(["float64", "int16", "float16", "uint32"]))
        for (_, s), (_, o) in zip(layouts(NDSet), layouts(ObjV)):
            compare_with_transcription(s, o, NUM, trial)


def test_float16_rounding_matches_numpys_half_arithmetic():
    rs = np.random.RandomState(9)
    for trial in range(100):
        ObjV = (rs.standard_cauchy((rs.randint(3, 40), 2)) * 10.0 ** rs.randint(-6, 4)).astype(np.float16)
        compare_with_transcription(np.arange(len(ObjV)).reshape(-1, 1), ObjV, max(1, len(ObjV) // 2), trial)


def test_large_fronts_match_transcription():
    rs = np.random.RandomState(12)
    for N, M in ((500, 2), (3000, 3), (2000, 1)):
        W = np.abs(rs.randn(N, M))
        ObjV = W / np.linalg.norm(W, axis=1, keepdims=True)
        for data in (ObjV, np.round(ObjV, 2)):
            compare_with_transcription(rs.rand(N, 2), data, N // 3, N)


def _monotone_along(order, ascending, rs):
    """A column that is strictly monotone along the row order `order`."""
    steps = np.cumsum(rs.randint(1, 4, len(order))).astype(float)
    col = np.empty(len(order))
    col[order] = steps if ascending else steps[::-1]
    return col


def _following_columns(kind, N, rs):
    base = rs.rand(N)
    if kind == "descending front":
        return np.stack([base, 1 - base], axis=1)
    if kind == "ascending copy":
        return np.stack([base, 3 * base + 1], axis=1)
    if kind in ("along a tied column, descending", "along a tied column, ascending"):
        tied = rs.randint(0, 6, N).astype(float)  # NumPy's order of equal values decides
        return np.stack([tied, _monotone_along(np.argsort(tied), kind.endswith("ascending"), rs)], axis=1)
    if kind == "third follows second only":
        second = rs.rand(N)
        return np.stack([base, second, _monotone_along(np.argsort(second), False, rs)], axis=1)
    if kind == "monotone but for one tie":
        col = _monotone_along(np.argsort(base), False, rs)
        col[np.argsort(base)[N // 2]] = col[np.argsort(base)[N // 2 + 1]]
        return np.stack([base, col], axis=1)
    raise AssertionError(kind)


@pytest.mark.parametrize(
    "kind",
    [
        "descending front",
        "ascending copy",
        "along a tied column, descending",
        "along a tied column, ascending",
        "third follows second only",
        "monotone but for one tie",
    ],
)
@pytest.mark.parametrize("dtype", ["float64", "int64", "float32", "float16"])
@pytest.mark.parametrize("N", [40, 300])
def test_a_column_ordered_by_an_earlier_one_matches_transcription(kind, dtype, N):
    """A column strictly monotone along an earlier objective's order (as on a two-objective
    front) takes that order; anything less than strict is sorted as usual."""
    rs = np.random.RandomState(N)
    ObjV = _following_columns(kind, N, rs)
    ObjV = (ObjV * (50 if dtype != "float16" else 1)).astype(dtype)
    for NUM in (1, N // 3, N - 1):
        compare_with_transcription(rs.rand(N, 2), ObjV, NUM, NUM)


@pytest.mark.parametrize("N", [255, 256, 257, 1000, 5000])
@pytest.mark.parametrize("M", [2, 3])
def test_many_equal_distances_on_large_archives_match_transcription(N, M):
    """Small integer objectives: many rows share a distance, several are infinite, and the
    order of the kept ones among equal distances is NumPy's argsort's over the whole array."""
    rs = np.random.RandomState(N + M)
    for trial in range(3):
        ObjV = rs.randint(0, 5 + 10 * trial, (N, M)).astype("float64")
        for NUM in (3, N // 2, N - 2):
            compare_with_transcription(rs.rand(N, 2), ObjV, NUM, trial)
