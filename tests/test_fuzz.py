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
from transcriptions import crossover, locusvec, pareto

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
def calls(draw, params, values, keywords=True):
    """A Call from `values` (parameter name -> Arg, OMITTED for an argument left out), passing
    a random number of the leading given arguments by position and the rest by keyword (all
    the leading ones by position when `keywords` is false)."""
    given_names = [n for n in params if values[n] is not S.OMITTED]
    lead = 0
    while lead < len(params) and params[lead] in given_names:
        lead += 1
    positional = draw(st.integers(0, lead)) if keywords else lead
    return Call(tuple(params), {n: values[n] for n in given_names}, positional)


@dataclass
class Operator:
    name: str                    # operator, published by evolab.<name> unless `module` says otherwise
    params: tuple                # parameter names in order
    arguments: object            # strategy: dict parameter name -> Arg (or S.OMITTED)
    transcription: object        # the NumPy transcription, called like the operator
    writes: tuple = ()           # parameters the operator may write into
    # Deliberate departures: (built arguments, the transcription's exception or None) ->
    # the exception type evolab raises instead, or None where the transcription holds.
    departs: object = field(default=lambda built, error: None)
    module: str = None           # the module publishing it, when not evolab.<name>
    keywords: bool = True        # False: the leading given arguments always go by position

    def function(self):
        return getattr(importlib.import_module(self.module or "evolab." + self.name), self.name)

    def calls(self):
        return self.arguments.flatmap(lambda values: calls(self.params, values, self.keywords))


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


# -- the crossovers (multicross and the reduced-surrogate crossovers calling it) and locusvec --

def scalar(value, text=None):
    """A recipe for a scalar argument; `value` may be a function making it (for mutable ones)."""
    make = value if callable(value) else (lambda: value)
    return S.Arg(make, text or repr(value))


GOOD_XOVRS = [scalar(v) for v in [0.7, 0.0, 1.0, 0.5, 0, 1, True, -0.0, np.float64(0.3), np.float32(0.9)]]
ODD_XOVRS = [
    scalar(v) for v in [
        False, np.float16(1), np.longdouble(0.25), np.int8(1), np.uint64(0), np.bool_(True),
        np.nextafter(1.0, 2.0), -1e-300, float("nan"), float("inf"), 1.5, -0.1, 2, -1, 10**400, 0.5j,
        np.complex128(0.5), "0.5", np.timedelta64(0), np.float64(np.nan),
    ]
] + [
    scalar(lambda: None, "None"), scalar(lambda: np.array(0.5), "np.array(0.5)"), scalar(lambda: [0.5], "[0.5]"),
    scalar(lambda: np.longdouble(1) + np.finfo(np.longdouble).eps, "longdouble 1 + eps"),
]
GOOD_NPTS = [scalar(v) for v in [1, 0, 2, 3, 5, 1000]]
ODD_NPTS = [scalar(v) for v in [2**64, 10**30, -1, True, False, np.int64(1), 1.0, None, "1"]]
GOOD_FLAGS = [scalar(v) for v in [0, 1]]
ODD_FLAGS = [scalar(v) for v in [2, -1, True, False, np.int64(1), 1.0, None]]


def choice(good, odd):
    """Mostly one of the accepted values, sometimes an odd or refused one."""
    return st.one_of(st.sampled_from(good), st.sampled_from(good), st.sampled_from(good), st.sampled_from(odd))


@st.composite
def chromosomes(draw):
    """A population OldChrom: mostly numeric arrays of any dtype and layout (ties and NaN from
    the value pools, so the surrogate's equal genes occur), sometimes the wrong kind."""
    N = draw(sizes(small=9, large=120))
    L = draw(st.one_of(st.integers(0, 6), st.integers(0, 12), st.integers(13, max(13, min(80, 4000 // max(N, 1))))))
    if draw(st.integers(0, 9)) < 8:
        return draw(S.arrays((N, L)))
    return draw(S.wrong_kinds((min(N, 8), L)))


def optional(strategy, omit=1, out_of=6):
    """The strategy's recipe, or (with chance omit/out_of) OMITTED: the parameter left out."""
    return st.integers(0, out_of - 1).flatmap(lambda k: st.just(S.OMITTED) if k < omit else strategy)


@st.composite
def multicross_args(draw):
    return {
        "OldChrom": draw(chromosomes()),
        "XOVR": draw(optional(choice(GOOD_XOVRS, ODD_XOVRS))),
        "Npt": draw(optional(choice(GOOD_NPTS, ODD_NPTS))),
        "SurrogateFlag": draw(optional(choice(GOOD_FLAGS, ODD_FLAGS))),
    }


@st.composite
def surrogate_args(draw):
    return {"OldChrom": draw(chromosomes()), "XOVR": draw(optional(choice(GOOD_XOVRS, ODD_XOVRS)))}


def surrogate_transcription(Npt):
    """tanglecross, twincross, unicross: multicross with the selectors fixed, surrogate on."""
    def transcription(OldChrom, XOVR=0.7):
        return crossover.multicross(OldChrom, XOVR, Npt, 1)
    return transcription


def segment_pool(dtype):
    """Segment lengths: small ones (so chromosomes stay short), zero, negative, fractions, and
    for floats NaN and infinities."""
    dtype = np.dtype(dtype)
    if dtype.kind == "b":
        return np.array([True, False])
    if dtype.kind == "u":
        return np.array([1, 2, 0, 3, 40], dtype=dtype)
    if dtype.kind == "i":
        return np.array([1, 2, 0, 3, -1, 40], dtype=dtype)
    if dtype.kind == "f":
        return np.array([1, 2, 0, 3, 0.5, 2.7, -0.0, -1, 40, np.nan, np.inf, -np.inf], dtype=dtype)
    if dtype.kind == "c":
        return np.array([1, 2, 0, 1 + 1j, 2.5, np.nan], dtype=dtype)
    return np.array([1, 2, 0, 1.5, True, 3], dtype=object)


@st.composite
def segments(draw, k):
    """SegLen: mostly one row of k lengths, else more rows, no rows, or other dimensions."""
    shape = draw(st.sampled_from([(1, k)] * 8 + [(2, k), (0, k), (k,), (1, k, 1), ()]))
    dtype = draw(st.sampled_from(S.NUMERIC_DTYPES + (np.dtype(object),)))
    pool = segment_pool(dtype)
    n = int(np.prod(shape, dtype=np.int64))
    pick = draw(st.lists(st.integers(0, draw(st.integers(1, len(pool))) - 1), min_size=n, max_size=n))
    values = pool[np.array(pick, dtype=np.intp)].reshape(shape)
    return S.array_recipe(values, **draw(S.layouts(len(shape))))


LENGTHS = [1, 3, 0, 2, 7, 5, -1, 10**30, 2**63, True, np.int64(3), 3.0, None, "3"]


@st.composite
def bases(draw, k):
    """Base: an int, or an array (or array-like) with a base per segment in row 0."""
    kind = draw(st.sampled_from(["int", "array", "array", "array", "array", "shape", "wrong"]))
    if kind == "int":
        return draw(st.sampled_from([scalar(v) for v in [2, 5, 0, -1, 10**30, True, 2.0, np.int64(2)]]))
    if kind == "array":
        return draw(S.arrays(draw(st.sampled_from([(1, k)] * 3 + [(2, k)])), containers=("ndarray", "subclass")))
    if kind == "shape":
        return draw(S.arrays(draw(st.sampled_from([(1, k + 1), (1, max(k - 1, 0)), (k,), (), (0, k), (1, k, 2)]))))
    return draw(S.wrong_kinds((1, k)))


LOCUS_PARAMS = ("first", "Base", "third")


@st.composite
def locusvec_args(draw):
    """One or two arguments mostly; sometimes none or three."""
    count = draw(st.sampled_from([1, 2, 2, 2, 2, 2, 0, 3]))
    k = draw(st.one_of(st.integers(0, 4), st.integers(0, 12)))
    if count == 1:
        first = draw(st.sampled_from([scalar(v) for v in LENGTHS] + [S.array_recipe(np.ones((1, 2)))]))
    else:
        kind = draw(st.sampled_from(["int", "segments", "segments", "segments", "wrong"]))
        if kind == "int":
            first = draw(st.sampled_from([scalar(v) for v in LENGTHS]))
            if type(first.build()) is int and 0 <= first.build() <= 12 and draw(st.integers(0, 3)):
                k = first.build()  # mostly a Base of one entry per gene
        elif kind == "segments":
            first = draw(segments(k))
        else:
            first = draw(S.wrong_kinds((1, k)))
    args = [first, draw(bases(k)), scalar(2)][:count]
    return dict(zip(LOCUS_PARAMS, args + [S.OMITTED] * (3 - count)))


OPERATORS = [
    Operator("paretocount", ("ObjV", "LegV"), objv_legv(), pareto.paretocount, writes=("LegV",),
             departs=pareto_departures),
    Operator("multicross", ("OldChrom", "XOVR", "Npt", "SurrogateFlag"), multicross_args(), crossover.multicross,
             module="multicross"),
    Operator("tanglecross", ("OldChrom", "XOVR"), surrogate_args(), surrogate_transcription(0)),
    Operator("twincross", ("OldChrom", "XOVR"), surrogate_args(), surrogate_transcription(2)),
    Operator("unicross", ("OldChrom", "XOVR"), surrogate_args(), surrogate_transcription(1)),
    Operator("locusvec", LOCUS_PARAMS, locusvec_args(), locusvec.locusvec, keywords=False),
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
    fn = op.function()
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
]


@pytest.mark.parametrize("name, example", REGRESSIONS, ids=[f"{n}-{i}" for i, (n, _) in enumerate(REGRESSIONS)])
def test_regressions(name, example):
    check_call(next(op for op in OPERATORS if op.name == name), example, seed=0)
