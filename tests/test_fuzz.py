"""Differential fuzzing: every operator against its NumPy transcription, on generated arguments.

The property, for every drawn call: the operator and the transcription, each given its own
fresh copy of the same arguments and the same seed of NumPy's global generator, raise the same
exception type or return equal results (types, dtypes, shapes, values, which results are
arguments themselves or share their memory), leave the arguments they write equal and the
others unchanged, and leave the generator in the same state. A crash ends the test run.

One table entry per operator (OPERATORS): its parameters, the strategy of its calls, its
transcription and the parameters it writes into. The fast profile runs in the normal test
run; `HYPOTHESIS_PROFILE=long pytest tests/test_fuzz.py` runs a long one.
"""
import importlib
from dataclasses import dataclass, field

import numpy as np
import pytest
import strategies as S
from hypothesis import event, given
from hypothesis import strategies as st
from transcriptions import archive, pareto, sorting

S.load_profile()


@dataclass
class Call:
    """The arguments of one call by parameter name; the first `positional` go by position."""

    params: tuple
    values: dict
    positional: int

    def build(self):
        built = {name: arg.build() for name, arg in self.values.items()}
        args = tuple(built[name] for name in self.params[: self.positional])
        kwargs = {name: built[name] for name in self.params[self.positional :] if name in built}
        return args, kwargs, built

    def __repr__(self):
        parts = [repr(self.values[n]) for n in self.params[: self.positional]]
        parts += [f"{n}={self.values[n]!r}" for n in self.params[self.positional :] if n in self.values]
        return "(" + ", ".join(parts) + ")"


@st.composite
def calls(draw, params, values):
    """A Call from `values` (parameter name -> Arg, OMITTED for an argument left out), passing
    a random number of the leading given arguments by position and the rest by keyword."""
    given_names = [n for n in params if values[n] is not S.OMITTED]
    lead = 0
    while lead < len(params) and params[lead] in given_names:
        lead += 1
    positional = draw(st.integers(0, lead))
    return Call(tuple(params), {n: values[n] for n in given_names}, positional)


@dataclass
class Operator:
    name: str                    # module and operator: evolab.<name>.<name>
    params: tuple                # parameter names in order
    arguments: object            # strategy: dict parameter name -> Arg (or S.OMITTED)
    transcription: object        # the NumPy transcription, called like the operator
    writes: tuple = ()           # parameters the operator may write into
    # Deliberate departures: (built arguments, the transcription's exception or None) ->
    # the exception type evolab raises instead, or None where the transcription holds.
    departs: object = field(default=lambda built, error: None)

    def calls(self):
        return self.arguments.flatmap(lambda values: calls(self.params, values))


# ---- the argument strategies of each operator ----

def sizes(small=8, large=600):
    """Mostly small populations, sometimes large enough for the kernels' blocked paths."""
    return st.one_of(st.integers(0, small), st.integers(0, small), st.integers(0, small), st.integers(small + 1, large))


@st.composite
def objv_legv(draw):
    """ObjV and LegV of the Pareto sorting operators."""
    N, M = draw(sizes()), draw(st.integers(0, 5))
    if draw(st.integers(0, 9)) < 8:
        ObjV = draw(S.arrays((N, M)))
    else:
        ObjV = draw(S.wrong_kinds((min(N, 8), M)))
    kind = draw(st.sampled_from(["omitted", "None", "column", "column", "column", "shape", "wrong"]))
    if kind == "omitted":
        LegV = S.OMITTED
    elif kind == "None":
        LegV = S.Arg(lambda: None, "None")
    elif kind == "column":
        LegV = draw(S.arrays((N, 1)))
    elif kind == "shape":
        shape = draw(st.sampled_from([(N, 2), (N + 1, 1), (max(N - 1, 0), 1), (N,), (), (N, 1, 1), (N, 1, 2), (N, 1, 0), (N, 1, 1, 1), (1, N)]))
        LegV = draw(S.arrays(shape))
    else:
        LegV = draw(S.wrong_kinds((N, 1)))
    return {"ObjV": ObjV, "LegV": LegV}


def dtype_kind(x):
    try:
        return np.asarray(x).dtype.kind if isinstance(x, np.ndarray) else None
    except Exception:  # noqa: BLE001 - odd objects have no kind
        return None


def claimed_and_held_rows(x):
    try:
        return int(x.shape[0]), np.asarray(x).shape[0]
    except Exception:  # noqa: BLE001 - odd objects
        return None, None


def pareto_departures(built, error):
    """Where NumPy's steps would go on past the tests of LegV, evolab refuses: date and time
    objectives, which are not numbers (TypeError); objectives of more than two dimensions,
    whose broadcast comparisons count matrix entries, not individuals (ValueError); and an
    ObjV whose `shape` claims fewer rows than its data holds, of which the steps would rank
    only the first ones (IndexError)."""
    if isinstance(error, (RuntimeError, IndexError)) and not isinstance(error, Warning):
        return None  # the dtype and LegV tests (or a missing shape entry) come first in both
    ObjV = built["ObjV"]
    if dtype_kind(ObjV) in ("M", "m"):
        return TypeError
    if error is not None and not isinstance(error, Warning):
        return None
    if isinstance(ObjV, np.ndarray) and np.ndim(ObjV) > 2:
        return ValueError
    claimed, held = claimed_and_held_rows(ObjV)
    if claimed is not None and claimed != held:
        return IndexError
    return None


# -- paretosweep, paretolayers, archivemerge, archivethin --

def need_levels(N):
    """needLevel of paretolayers: small counts around N, None, and what the interpreter's
    `needLevel + 1` and `range` take or refuse."""
    return st.one_of(
        st.just(S.OMITTED), st.just(S.Arg(lambda: None, "None")),
        st.integers(-2, N + 2).map(lambda k: S.Arg(lambda: k, repr(k))),
        st.sampled_from([True, False, np.int64(2), np.uint8(1), np.int8(-1), 2.0, np.float64(2), 2.5, "3",
                         [2], 10**30, 2**63]).map(lambda v: S.Arg(lambda: v, repr(v))),
    )


@st.composite
def objv_needlevel_legv(draw):
    values = draw(objv_legv())
    N = draw(st.integers(0, 10))
    values["needLevel"] = draw(need_levels(N))
    return values


def layers_departures(built, error):
    """paretolayers refuses objectives of more than two dimensions, and an ObjV whose shape
    disagrees with its data, while screening them, as paretocount does: before the needLevel
    steps, whose errors the transcription reaches first."""
    ObjV = built["ObjV"]
    if (isinstance(error, Exception) and not isinstance(error, (RuntimeError, IndexError, Warning))
            and dtype_kind(ObjV) not in ("M", "m")):
        if isinstance(ObjV, np.ndarray) and np.ndim(ObjV) > 2:
            return ValueError
        claimed, held = claimed_and_held_rows(ObjV)
        # likewise a shape that disagrees with the data, where np.ones((sizes, 1)) of the
        # screening did not fail first (a negative or huge claim fails there in both)
        try:
            whole = isinstance(ObjV.shape[0], (int, np.integer))
        except Exception:  # noqa: BLE001 - odd objects
            whole = False
        if whole and claimed != held and 0 <= claimed <= 10**6:
            return IndexError
    return pareto_departures(built, error)


def small_sizes(small=6, large=120):
    return st.one_of(st.integers(0, small), st.integers(0, small), st.integers(small + 1, large))


def matrix_or_wrong(draw, shape, dtypes=None, readonly=True):
    """Mostly an array of `shape`, sometimes an argument of the wrong kind."""
    if draw(st.integers(0, 9)) < 9:
        return draw(S.arrays(shape, dtypes, readonly=readonly))
    shape = tuple(min(n, 6) for n in shape)
    if len(shape) == 1:  # (wrong_kinds makes a matrix of a one-dimensional shape only when it has entries)
        shape = (max(shape[0], 1),)
    return draw(S.wrong_kinds(shape, dtypes))


OBJECTIVE_DTYPES = st.sampled_from([d for d in S.NUMERIC_DTYPES if d.kind in "iuf"] * 3 + list(S.NUMERIC_DTYPES))
FITNESS_DTYPES = st.sampled_from([np.dtype("float64")] * 6 + [np.dtype(t) for t in ("float32", "float16", "longdouble", "int64", "complex128", "bool")])
INDEX_DTYPES = st.sampled_from([np.dtype(t) for t in ("int64", "int64", "intp", "int32", "int8", "uint8", "uint64", "int16", "uint32")])


@st.composite
def archivemerge_args(draw):
    """Population and archive of agreeing sizes (mostly), with objectives from small pools so
    that rows tie, dominate and duplicate each other across the two."""
    Nind, A, Nvar, M = draw(small_sizes()), draw(small_sizes()), draw(st.integers(0, 3)), draw(st.integers(0, 4))
    shape = lambda n, m: (n, m) if draw(st.integers(0, 19)) else draw(st.sampled_from([(n + 1, m), (max(n - 1, 0), m), (n, m + 1), (n,), (n, m, 1)]))
    odtype = draw(OBJECTIVE_DTYPES)
    same = st.just(odtype) if draw(st.integers(0, 3)) else OBJECTIVE_DTYPES
    values = {
        "Phen": matrix_or_wrong(draw, shape(Nind, Nvar)),
        "ObjV": matrix_or_wrong(draw, shape(Nind, M), st.just(odtype)),
        "FitnV": matrix_or_wrong(draw, (Nind, 1) if draw(st.integers(0, 9)) else draw(st.sampled_from([(Nind,), (Nind, 2), (Nind + 1, 1)])), FITNESS_DTYPES),
        "NDSet": matrix_or_wrong(draw, shape(A, Nvar)),
        "NDSetObjV": matrix_or_wrong(draw, shape(A, M), same),
    }
    kind = draw(st.sampled_from(["omitted", "None", "index", "index", "index", "odd"]))
    if kind == "omitted":
        values["frontIdx"] = S.OMITTED
    elif kind == "None":
        values["frontIdx"] = S.Arg(lambda: None, "None")
    elif kind == "index":
        k = draw(st.integers(0, Nind + 2))
        idx = np.array(draw(st.lists(st.integers(-Nind, Nind - 1) if Nind else st.just(0), min_size=k, max_size=k)) or [], dtype=np.int64)
        if Nind == 0:
            idx = idx[:0]
        dt = draw(INDEX_DTYPES)
        if dt.kind == "u":
            idx = np.abs(idx) % max(Nind, 1)
        values["frontIdx"] = S.array_recipe(idx.astype(dt), **draw(S.layouts(1)))
    else:
        values["frontIdx"] = draw(st.one_of(
            S.wrong_kinds((min(max(Nind, 1), 4),), st.sampled_from([np.dtype("int64"), np.dtype("bool"), np.dtype("float64")])),
            st.sampled_from([np.array([Nind]), np.array([-Nind - 1]), np.zeros((1, 1), dtype=int), np.array(0), np.ones(Nind, dtype=bool)]).map(S.array_recipe),
        ))
    kind = draw(st.sampled_from(["omitted", "None", "column", "column", "shape", "wrong"]))
    if kind == "omitted":
        values["LegV"] = S.OMITTED
    elif kind == "None":
        values["LegV"] = S.Arg(lambda: None, "None")
    elif kind == "column":
        values["LegV"] = draw(S.arrays((Nind, 1)))
    elif kind == "shape":
        values["LegV"] = draw(S.arrays(draw(st.sampled_from([(Nind, 2), (Nind + 1, 1), (Nind,), (), (Nind, 1, 1)]))))
    else:
        values["LegV"] = draw(S.wrong_kinds((Nind, 1)))
    return values


@st.composite
def archivethin_args(draw):
    A, Nvar, M = draw(sizes(8, 300)), draw(st.integers(0, 3)), draw(st.integers(0, 4))
    values = {
        "NDSet": matrix_or_wrong(draw, (A, Nvar) if draw(st.integers(0, 19)) else draw(st.sampled_from([(A + 1, Nvar), (max(A - 1, 0), Nvar), (A,)]))),
        "NDSetObjV": matrix_or_wrong(draw, (A, M) if draw(st.integers(0, 19)) else draw(st.sampled_from([(A + 1, M), (max(A - 1, 0), M), (A,), (A, M, 1)])),
                                     OBJECTIVE_DTYPES),
    }
    kind = draw(st.sampled_from(["omitted", "None", "count", "count", "count", "odd"]))
    if kind == "omitted":
        values["NUM"] = S.OMITTED
    elif kind == "None":
        values["NUM"] = S.Arg(lambda: None, "None")
    else:
        num = draw(st.integers(1, A + 1)) if kind == "count" else draw(st.sampled_from(
            [0, -1, True, False, np.int64(2), np.uint8(1), np.int8(-3), 2.0, 2.5, np.float64(1), "3", [2], 10**30, None]))
        if kind == "count" and draw(st.booleans()):
            num = draw(st.sampled_from([np.int64, np.int32, np.uint64, float]))(num)
        values["NUM"] = S.Arg(lambda: num, repr(num))
    return values


OPERATORS = [
    Operator("paretocount", ("ObjV", "LegV"), objv_legv(), pareto.paretocount, writes=("LegV",),
             departs=pareto_departures),
    Operator("paretosweep", ("ObjV", "LegV"), objv_legv(), sorting.paretosweep, writes=("LegV",),
             departs=pareto_departures),
    Operator("paretolayers", ("ObjV", "needLevel", "LegV"), objv_needlevel_legv(), sorting.paretolayers,
             writes=("LegV",), departs=layers_departures),
    Operator("archivemerge", ("Phen", "ObjV", "FitnV", "NDSet", "NDSetObjV", "frontIdx", "LegV"), archivemerge_args(),
             archive.archivemerge, writes=("FitnV",)),
    Operator("archivethin", ("NDSet", "NDSetObjV", "NUM"), archivethin_args(), archive.archivethin),
]


# ---- the property ----

def outcome(fn, call, seed):
    args, kwargs, built = call.build()
    np.random.seed(seed)
    try:
        result, error = fn(*args, **kwargs), None
    except Exception as e:  # noqa: BLE001 - the exception is what is compared
        result, error = None, e
    return result, error, built, np.random.get_state()


def leaves(x):
    if isinstance(x, (list, tuple)):
        for y in x:
            yield from leaves(y)
    else:
        yield x


def differences(a, b, where):
    """Descriptions of how a and b differ: type, structure, dtype, shape, values, sign of zero."""
    if type(a) is not type(b):
        return [f"{where}: type {type(a).__name__} != {type(b).__name__}"]
    if isinstance(a, (list, tuple)):
        if len(a) != len(b):
            return [f"{where}: length {len(a)} != {len(b)}"]
        return [d for i, (x, y) in enumerate(zip(a, b)) for d in differences(x, y, f"{where}[{i}]")]
    if isinstance(a, np.ndarray):
        x, y = np.asarray(a), np.asarray(b)
        if x.dtype != y.dtype:
            return [f"{where}: dtype {x.dtype} != {y.dtype}"]
        if x.shape != y.shape:
            return [f"{where}: shape {x.shape} != {y.shape}"]
        if x.dtype.kind in "fc":
            same = np.array_equal(x, y, equal_nan=True)
            if same and x.dtype.kind == "f":
                same = np.array_equal(np.signbit(x), np.signbit(y))
        else:
            same = np.array_equal(x, y)
        return [] if same else [f"{where}: values\n{x!r}\n!=\n{y!r}"]
    if isinstance(a, (int, float, complex, np.generic, str, bytes, type(None))):
        same = a == b or (a != a and b != b)
        return [] if same else [f"{where}: {a!r} != {b!r}"]
    return []  # other objects: their type is all that can be compared


def aliasing(result, built):
    """For every array in the result: the arguments it is, and those it shares memory with."""
    out = []
    for r in leaves(result):
        if isinstance(r, np.ndarray):
            same = tuple(n for n, v in built.items() if v is r)
            shared = tuple(n for n, v in built.items() if isinstance(v, np.ndarray) and np.shares_memory(r, v))
            out.append((same, shared))
    return out


def same_state(s, t):
    return s[0] == t[0] and np.array_equal(s[1], t[1]) and s[2:] == t[2:]


def check_call(op, call, seed):
    fn = getattr(importlib.import_module("evolab." + op.name), op.name)
    got, got_error, got_args, got_state = outcome(fn, call, seed)
    want, want_error, want_args, want_state = outcome(op.transcription, call, seed)
    # (a warning that the test run turns into an error would not stop the steps otherwise)
    departure = op.departs(want_args, want_error)
    if departure is not None:  # evolab refuses by design
        assert type(got_error) is departure, f"{op.name}{call!r}: expected {departure.__name__}, got {got_error!r}"
        return got_error
    if type(got_error) is not type(want_error):
        pytest.fail(f"{op.name}{call!r}: evolab raised {got_error!r}, the transcription {want_error!r}")
    problems = []
    if got_error is None:
        problems += differences(got, want, "result")
        if aliasing(got, got_args) != aliasing(want, want_args):
            problems.append(f"aliasing {aliasing(got, got_args)} != {aliasing(want, want_args)}")
    for name in got_args:
        problems += differences(got_args[name], want_args[name], f"argument {name} after the call")
        if name not in op.writes:
            problems += differences(got_args[name], call.values[name].build(), f"argument {name}, not to be written")
    if not same_state(got_state, want_state):
        problems.append("NumPy's generator state differs")
    if problems:
        pytest.fail(f"{op.name}{call!r} (error {got_error!r}):\n" + "\n".join(problems))
    return got_error


@pytest.mark.parametrize("op", OPERATORS, ids=lambda op: op.name)
@given(data=st.data(), seed=st.integers(0, 2**32 - 1))
def test_operator_matches_transcription(op, data, seed):
    error = check_call(op, data.draw(op.calls(), label="call"), seed)
    event(f"evolab: {type(error).__name__ if error is not None else 'result'}")


# ---- calls the fuzzing once found to differ, kept as fixed examples ----

def call(params, positional=None, **values):
    values = {k: (v if isinstance(v, S.Arg) else S.array_recipe(np.asarray(v))) for k, v in values.items()}
    return Call(tuple(params), values, len(values) if positional is None else positional)


PARETO = ("ObjV", "LegV")
REGRESSIONS = [
    # LegV of a non-numeric dtype: `LegV != 0` is NumPy's comparison, not a ufunc that refuses it
    ("paretocount", call(PARETO, ObjV=np.zeros((3, 3), dtype=bool), LegV=np.array([["0"], ["1"], ["2"]]))),
    ("paretocount", call(PARETO, ObjV=np.eye(3), LegV=np.array([[0], [1], [None]], dtype=object))),
    ("paretocount", call(PARETO, ObjV=np.eye(3), LegV=np.zeros((3, 1), dtype="M8[s]"))),
    # LegV of N x 1 x k: refused unless it has one entry per row (k = 0 read past the array)
    ("paretocount", call(PARETO, ObjV=np.eye(3), LegV=np.ones((3, 1, 0)))),
    ("paretocount", call(PARETO, ObjV=np.zeros((1, 0)), LegV=np.ones((1, 1, 2), dtype=bool))),
    ("paretocount", call(PARETO, ObjV=np.eye(3), LegV=np.array([[[0]], [[1]], [[np.nan]]]))),
    # ObjV whose shape attribute disagrees with its data: claiming more rows read past the
    # data; fewer rows are refused (IndexError) instead of ranking a prefix
    ("paretocount", call(PARETO, ObjV=S.Arg(lambda: S.ArrayLike(np.eye(3), shape=(50, 3), dtype=np.dtype(float)), "ArrayLike(eye(3), shape=(50, 3))"))),
    ("paretocount", call(PARETO, ObjV=S.Arg(lambda: S.ArrayLike(np.eye(3), shape=(2, 3), dtype=np.dtype(float)), "ArrayLike(eye(3), shape=(2, 3))"))),
    # an array-like whose dtype attribute is a non-native integer type holding fractions:
    # its values are read, not cast to the claim
    ("paretocount", call(PARETO, ObjV=S.Arg(lambda: S.ArrayLike(np.array([[0.5, 2], [0.7, 1], [0.9, 3]]), shape=(3, 2), dtype=np.dtype(">i4")), "ArrayLike(fractions, dtype='>i4')"))),
    # an odd shape[0] fails where np.zeros((sizes, 1)) fails, before the LegV tests
    ("paretocount", call(PARETO, ObjV=S.Arg(lambda: S.ArrayLike(np.ones((0, 2)), shape=(-1, 2), dtype=np.dtype(float)), "ArrayLike(shape=(-1, 2))"))),
    ("paretocount", call(PARETO, ObjV=S.Arg(lambda: S.Attrs(shape=("ab",), dtype=np.dtype(float)), "Attrs(shape=('ab',))"), LegV=np.ones((2, 1)))),
    ("paretocount", call(PARETO, ObjV=S.Arg(lambda: S.Attrs(shape=(10**30, 2), dtype=np.dtype(float)), "Attrs(shape=(10**30, 2))"), LegV=np.ones((2, 1)))),
    # unaligned long double exports the buffer format '^g'; non-native long double no buffer
    ("paretocount", call(PARETO, ObjV=S.array_recipe(np.eye(3, dtype=np.clongdouble), unaligned=True))),
    ("paretocount", call(PARETO, ObjV=S.array_recipe(np.eye(3, dtype=np.longdouble)[::-1], swapped=True))),
    # an odd ObjV.shape[0] with a LegV: the LegV tests compare with it before it is a size
    ("paretosweep", call(PARETO, ObjV=S.Arg(lambda: S.Attrs(shape=("ab",), dtype=np.dtype(bool)), "Attrs(shape=('ab',))"), LegV=np.ones((0, 1)))),
    ("paretosweep", call(PARETO, ObjV=S.Arg(lambda: S.Attrs(shape=(10**30, 1), dtype=np.dtype(bool)), "Attrs(shape=(10**30, 1))"))),
    ("paretolayers", call(("ObjV", "needLevel", "LegV"), 0, ObjV=S.Arg(lambda: S.Attrs(shape=(10**30, 2), dtype=np.dtype(float)), "Attrs(shape=(10**30, 2))"), LegV=np.ones((2, 1)))),
    # a string LegV does not read back the 0 written at the NaN rows as 0: those rows stay
    # feasible, compare false with every row, and are on the first front
    ("paretosweep", call(PARETO, ObjV=np.array([[1.0, np.nan], [2.0, 2.0], [1.0, 1.0], [np.nan, 0.0]]), LegV=np.array([["1"], ["1"], ["1"], ["1"]]))),
    ("paretolayers", call(("ObjV", "needLevel", "LegV"), ObjV=np.array([[1.0, np.nan], [3.0, 3.0], [2.0, 2.0], [1.0, 1.0]]),
                          needLevel=None, LegV=np.array([["1"], ["1"], ["1"], ["1"]]))),
    ("paretolayers", call(("ObjV", "needLevel", "LegV"), ObjV=np.array([[1, 1, 1, np.nan], [3, 3, 3, 3], [2, 2, 2, 2.0]], dtype=np.complex128),
                          needLevel=2, LegV=np.array([[b"1"], [b"1"], [b"1"]]))),
    # three-dimensional objectives are refused before needLevel is read
    ("paretolayers", call(("ObjV", "needLevel", "LegV"), ObjV=np.zeros((0, 0, 2), dtype=bool), needLevel=S.Arg(lambda: 2.0, "2.0"))),
    # integer objectives that NumPy's own operations thin (an ndarray subclass, an array-like,
    # np.matrix, three dimensions): exact gaps and range there too, no wrap-around in int8
    ("archivethin", call(("NDSet", "NDSetObjV", "NUM"), NDSet=np.arange(5.0)[:, None], NUM=3,
                         NDSetObjV=S.array_recipe(np.array([[-100], [0], [100], [5], [7]], dtype=np.int8), container="subclass"))),
    ("archivethin", call(("NDSet", "NDSetObjV", "NUM"), NDSet=np.arange(4.0)[:, None], NUM=2,
                         NDSetObjV=S.Arg(lambda: S.ArrayLike(np.array([[2**64 - 1], [0], [5], [9]], dtype=np.uint64), shape=(4, 1), dtype=np.dtype(np.uint64)), "ArrayLike(uint64 column)"))),
    ("archivethin", call(("NDSet", "NDSetObjV", "NUM"), NDSet=np.zeros((6, 0)), NUM=1,
                         NDSetObjV=S.array_recipe(np.zeros((6, 1), dtype=np.int8), container="matrix"))),
    ("archivethin", call(("NDSet", "NDSetObjV", "NUM"), NDSet=np.zeros((5, 1)), NUM=2,
                         NDSetObjV=np.zeros((5, 1, 2), dtype=np.int16))),
    # a 0-d frontIdx in non-native byte order stays 0-d in the frame's native copy
    ("archivemerge", call(("Phen", "ObjV", "FitnV", "NDSet", "NDSetObjV", "frontIdx"), Phen=np.zeros((2, 0)), ObjV=np.zeros((2, 3), np.int8),
                          FitnV=np.zeros((2, 1)), NDSet=np.zeros((6, 0)), NDSetObjV=np.zeros((6, 3), np.int8),
                          frontIdx=S.array_recipe(np.array(0), swapped=True))),
    # a shape[0] beyond Py_ssize_t fails as NumPy fails on np.array(range(n))
    ("archivemerge", call(("Phen", "ObjV", "FitnV", "NDSet", "NDSetObjV"), Phen=np.zeros((3, 1)), ObjV=np.zeros((3, 3)), FitnV=np.zeros(3),
                          NDSet=S.Arg(lambda: S.Attrs(shape=(10**30, 1)), "Attrs(shape=(10**30, 1))"), NDSetObjV=np.zeros((0, 3)))),
]


@pytest.mark.parametrize("name, example", REGRESSIONS, ids=[f"{n}-{i}" for i, (n, _) in enumerate(REGRESSIONS)])
def test_regressions(name, example):
    check_call(next(op for op in OPERATORS if op.name == name), example, seed=0)
