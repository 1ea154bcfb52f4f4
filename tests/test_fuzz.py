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
from transcriptions import archive, crossover, crowding, locusvec, pareto, sorting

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
    name: str  # operator, published by evolab.<name> unless `module` says otherwise
    params: tuple  # parameter names in order
    arguments: object  # strategy: dict parameter name -> Arg (or S.OMITTED)
    transcription: object  # the NumPy transcription, called like the operator
    writes: tuple = ()  # parameters the operator may write into
    # Deliberate departures: (built arguments, the transcription's exception or None) ->
    # the exception type evolab raises instead, or None where the transcription holds.
    departs: object = field(default=lambda built, error: None)
    module: str = None  # the module publishing it, when not evolab.<name>
    keywords: bool = True  # False: the leading given arguments always go by position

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
        shape = draw(
            st.sampled_from(
                [
                    (N, 2),
                    (N + 1, 1),
                    (max(N - 1, 0), 1),
                    (N,),
                    (),
                    (N, 1, 1),
                    (N, 1, 2),
                    (N, 1, 0),
                    (N, 1, 1, 1),
                    (1, N),
                ]
            )
        )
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
    scalar(v)
    for v in [
        False,
        np.float16(1),
        np.longdouble(0.25),
        np.int8(1),
        np.uint64(0),
        np.bool_(True),
        np.nextafter(1.0, 2.0),
        -1e-300,
        float("nan"),
        float("inf"),
        1.5,
        -0.1,
        2,
        -1,
        10**400,
        0.5j,
        np.complex128(0.5),
        "0.5",
        np.timedelta64(0),
        np.float64(np.nan),
    ]
] + [
    scalar(lambda: None, "None"),
    scalar(lambda: np.array(0.5), "np.array(0.5)"),
    scalar(lambda: [0.5], "[0.5]"),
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


# -- paretosweep, paretolayers, archivemerge, archivethin --


def need_levels(N):
    """needLevel of paretolayers: small counts around N, None, and what the interpreter's
    `needLevel + 1` and `range` take or refuse."""
    return st.one_of(
        st.just(S.OMITTED),
        st.just(S.Arg(lambda: None, "None")),
        st.integers(-2, N + 2).map(lambda k: S.Arg(lambda: k, repr(k))),
        st.sampled_from(
            [True, False, np.int64(2), np.uint8(1), np.int8(-1), 2.0, np.float64(2), 2.5, "3", [2], 10**30, 2**63]
        ).map(lambda v: S.Arg(lambda: v, repr(v))),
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
    if (
        isinstance(error, Exception)
        and not isinstance(error, (RuntimeError, IndexError, Warning))
        and dtype_kind(ObjV) not in ("M", "m")
    ):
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
FITNESS_DTYPES = st.sampled_from(
    [np.dtype("float64")] * 6
    + [np.dtype(t) for t in ("float32", "float16", "longdouble", "int64", "complex128", "bool")]
)
INDEX_DTYPES = st.sampled_from(
    [np.dtype(t) for t in ("int64", "int64", "intp", "int32", "int8", "uint8", "uint64", "int16", "uint32")]
)


@st.composite
def archivemerge_args(draw):
    """Population and archive of agreeing sizes (mostly), with objectives from small pools so
    that rows tie, dominate and duplicate each other across the two."""
    Nind, A, Nvar, M = draw(small_sizes()), draw(small_sizes()), draw(st.integers(0, 3)), draw(st.integers(0, 4))
    shape = lambda n, m: (
        (n, m)
        if draw(st.integers(0, 19))
        else draw(st.sampled_from([(n + 1, m), (max(n - 1, 0), m), (n, m + 1), (n,), (n, m, 1)]))
    )
    odtype = draw(OBJECTIVE_DTYPES)
    same = st.just(odtype) if draw(st.integers(0, 3)) else OBJECTIVE_DTYPES
    values = {
        "Phen": matrix_or_wrong(draw, shape(Nind, Nvar)),
        "ObjV": matrix_or_wrong(draw, shape(Nind, M), st.just(odtype)),
        "FitnV": matrix_or_wrong(
            draw,
            (Nind, 1) if draw(st.integers(0, 9)) else draw(st.sampled_from([(Nind,), (Nind, 2), (Nind + 1, 1)])),
            FITNESS_DTYPES,
        ),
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
        idx = np.array(
            draw(st.lists(st.integers(-Nind, Nind - 1) if Nind else st.just(0), min_size=k, max_size=k)) or [],
            dtype=np.int64,
        )
        if Nind == 0:
            idx = idx[:0]
        dt = draw(INDEX_DTYPES)
        if dt.kind == "u":
            idx = np.abs(idx) % max(Nind, 1)
        values["frontIdx"] = S.array_recipe(idx.astype(dt), **draw(S.layouts(1)))
    else:
        values["frontIdx"] = draw(
            st.one_of(
                S.wrong_kinds(
                    (min(max(Nind, 1), 4),), st.sampled_from([np.dtype("int64"), np.dtype("bool"), np.dtype("float64")])
                ),
                st.sampled_from(
                    [
                        np.array([Nind]),
                        np.array([-Nind - 1]),
                        np.zeros((1, 1), dtype=int),
                        np.array(0),
                        np.ones(Nind, dtype=bool),
                    ]
                ).map(S.array_recipe),
            )
        )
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
        "NDSet": matrix_or_wrong(
            draw,
            (A, Nvar)
            if draw(st.integers(0, 19))
            else draw(st.sampled_from([(A + 1, Nvar), (max(A - 1, 0), Nvar), (A,)])),
        ),
        "NDSetObjV": matrix_or_wrong(
            draw,
            (A, M)
            if draw(st.integers(0, 19))
            else draw(st.sampled_from([(A + 1, M), (max(A - 1, 0), M), (A,), (A, M, 1)])),
            OBJECTIVE_DTYPES,
        ),
    }
    kind = draw(st.sampled_from(["omitted", "None", "count", "count", "count", "odd"]))
    if kind == "omitted":
        values["NUM"] = S.OMITTED
    elif kind == "None":
        values["NUM"] = S.Arg(lambda: None, "None")
    else:
        num = (
            draw(st.integers(1, A + 1))
            if kind == "count"
            else draw(
                st.sampled_from(
                    [
                        0,
                        -1,
                        True,
                        False,
                        np.int64(2),
                        np.uint8(1),
                        np.int8(-3),
                        2.0,
                        2.5,
                        np.float64(1),
                        "3",
                        [2],
                        10**30,
                        None,
                    ]
                )
            )
        )
        if kind == "count" and draw(st.booleans()):
            num = draw(st.sampled_from([np.int64, np.int32, np.uint64, float]))(num)
        values["NUM"] = S.Arg(lambda: num, repr(num))
    return values


OPERATORS = [
    Operator(
        "paretocount", ("ObjV", "LegV"), objv_legv(), pareto.paretocount, writes=("LegV",), departs=pareto_departures
    ),
    Operator(
        "multicross",
        ("OldChrom", "XOVR", "Npt", "SurrogateFlag"),
        multicross_args(),
        crossover.multicross,
        module="multicross",
    ),
    Operator("tanglecross", ("OldChrom", "XOVR"), surrogate_args(), surrogate_transcription(0)),
    Operator("twincross", ("OldChrom", "XOVR"), surrogate_args(), surrogate_transcription(2)),
    Operator("unicross", ("OldChrom", "XOVR"), surrogate_args(), surrogate_transcription(1)),
    Operator("locusvec", LOCUS_PARAMS, locusvec_args(), locusvec.locusvec, keywords=False),
]

# ---- backfill, permcross, stepjolt ----

import operator  # noqa: E402
import sys  # noqa: E402
import warnings  # noqa: E402

from transcriptions import backfill as backfill_t  # noqa: E402
from transcriptions import permcross as permcross_t  # noqa: E402
from transcriptions import stepjolt as stepjolt_t  # noqa: E402


def scalars(*options):
    """A recipe for one of the given objects (the same object in both calls: they are not written)."""
    return st.sampled_from(options).map(lambda v: v if isinstance(v, S.Arg) else S.Arg(lambda: v, repr(v)))


def cast(values, dtype):
    """`values` as `dtype`, wrapping or overflowing silently as the cast does."""
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        return np.asarray(values).astype(dtype)


@st.composite
def laid_out(draw, values, readonly=True):
    return S.array_recipe(values, **draw(S.layouts(values.ndim, readonly=readonly)))


@st.composite
def backfill_args(draw):
    sub = draw(st.integers(1, 3))
    nind, nsel = draw(st.integers(0, 6)), draw(st.integers(0, 6))
    if draw(st.integers(0, 9)) == 0:
        nind, nsel = draw(st.integers(0, 150)), draw(st.integers(0, 150))
    N, M, V = sub * nind, sub * nsel, draw(st.integers(0, 4))
    out = {}
    if draw(st.integers(0, 9)) < 8:
        out["Chrom"] = draw(S.arrays((N, V)))
    else:
        out["Chrom"] = draw(S.wrong_kinds((min(N, 8), V)))
    W = draw(st.sampled_from([V, V, V, V, 1, V + 1]))
    if draw(st.integers(0, 9)) < 8:
        out["SelCh"] = draw(S.arrays((M, W)))
    else:
        out["SelCh"] = draw(S.wrong_kinds((min(M, 8), W)))
    out["SUBPOP"] = draw(
        st.one_of(
            scalars(sub),
            scalars(sub),
            scalars(sub),
            scalars(S.OMITTED, 1, 2, 3, -1, 0, None, float("nan"), 1.0, True, np.int64(sub), "a", 2**70),
        )
    )
    select = draw(st.sampled_from([0, 1, 1]))
    out["Select"] = draw(
        st.one_of(
            scalars(select),
            scalars(select),
            scalars(select),
            scalars(S.OMITTED, None, float("nan"), 2, -1, True, 1.0, np.int32(1), "s"),
        )
    )
    out["INSR"] = draw(
        st.one_of(
            scalars(S.OMITTED, 1, 1.0, 0.5, 0.25, 0.35, 0.75, 0.1),
            scalars(0, 0.0, None, float("nan"), 1.5, -0.5, "x", np.float32(0.5), True, 1e300),
        )
    )
    fitness = st.sampled_from(
        [np.dtype(t) for t in ("float64", "int64", "int8", "float32", "bool", "uint16", "longdouble")]
    )

    def column(n, wanted):
        kind = draw(
            st.sampled_from(
                ["column"] * 8 + ["omitted", "None", "shape", "wrong"]
                if wanted
                else ["omitted", "omitted", "None", "column"]
            )
        )
        if kind == "omitted":
            return S.OMITTED
        if kind == "None":
            return S.Arg(lambda: None, "None")
        if kind == "column":
            return draw(S.arrays((n, 1), dtypes=fitness))
        if kind == "shape":
            return draw(
                S.arrays(
                    draw(st.sampled_from([(n,), (n, 2), (n + 1, 1), (max(n - 1, 0), 1), (n, 1, 1)])), dtypes=fitness
                )
            )
        return draw(S.wrong_kinds((n, 1), dtypes=fitness))

    out["FitnVCh"] = column(N, select == 1)
    out["FitnVSel"] = column(M, True)
    K = draw(st.integers(0, 3))
    objv = draw(
        st.sampled_from(["none", "none", "both", "both", "both", "both", "parents", "offspring", "shape", "wrong"])
    )
    out["ObjVCh"] = out["ObjVSel"] = S.OMITTED
    if objv in ("both", "parents", "shape", "wrong"):
        out["ObjVCh"] = draw(S.arrays((N, K)))
    if objv in ("both", "offspring"):
        out["ObjVSel"] = draw(S.arrays((M, K)))
    elif objv == "shape":
        out["ObjVSel"] = draw(S.arrays(draw(st.sampled_from([(M, K + 1), (M + 1, K), (M,), (M, K, 1)]))))
    elif objv == "wrong":
        out["ObjVSel"] = draw(S.wrong_kinds((min(M, 8), K)))
    legv = draw(st.sampled_from(["none", "none", "none", "both", "both", "both", "flat", "parents", "shape", "wrong"]))
    out["LegVCh"] = out["LegVSel"] = S.OMITTED
    if legv in ("both", "parents", "shape", "wrong"):
        out["LegVCh"] = draw(S.arrays((N, 1)))
    if legv == "both":
        out["LegVSel"] = draw(S.arrays((M, 1)))
    elif legv == "flat":
        out["LegVCh"], out["LegVSel"] = draw(S.arrays((N,))), draw(S.arrays((M,)))
    elif legv == "shape":
        out["LegVSel"] = draw(S.arrays(draw(st.sampled_from([(M, 2), (M + 1, 1), (M, 1, 1)]))))
    elif legv == "wrong":
        out["LegVSel"] = draw(S.wrong_kinds((min(M, 8), 1)))
    return out


@st.composite
def code_rows(draw, N, L):
    """N rows of L codes: mostly permutations of one set of distinct codes per row, with code
    sets that are 1..L, hold 0, are spread far apart, fractional or at the limits of int64;
    sometimes rows that repeat a code or hold NaN or infinity."""

    def code_set():
        kind = draw(st.sampled_from(["1..L", "1..L", "0..L-1", "spread", "negative", "fractions", "limits", "pool"]))
        base = np.arange(1, L + 1, dtype=np.int64)
        if kind == "0..L-1":
            return base - 1
        if kind == "spread":
            return base * draw(st.sampled_from([1000, 2**31 + 7, 2**40])) + draw(st.integers(-5, 5))
        if kind == "negative":
            return -base
        if kind == "fractions":
            return base * 0.5 - 1.25
        if kind == "limits":
            return np.iinfo(np.int64).max - base * draw(st.sampled_from([1, 3, 2**20]))
        pool = S.value_pool(np.dtype("float64"))
        pool = np.unique(pool[np.isfinite(pool)])
        extra = np.arange(10.0, 10.0 + L)
        return np.concatenate([pool, extra])[:L] if L <= len(pool) else np.concatenate([pool, extra])[:L]

    sets = [code_set()]
    if draw(st.integers(0, 3)) == 0:
        sets.append(code_set())
    perm = st.permutations(list(range(L)))
    rows = [
        sets[draw(st.integers(0, len(sets) - 1))][np.array(draw(perm), dtype=np.intp)] if L else np.zeros(0)
        for _ in range(N)
    ]
    X = np.array(rows, dtype=np.result_type(*sets)).reshape(N, L)
    fault = draw(st.sampled_from(["none", "none", "none", "repeat", "non-finite"]))
    if fault != "none" and N and L:
        i, j, k = draw(st.integers(0, N - 1)), draw(st.integers(0, L - 1)), draw(st.integers(0, L - 1))
        if fault == "repeat":
            X[i, j] = X[i, k]
        else:
            X = X.astype(np.float64)
            X[i, j] = draw(st.sampled_from([np.nan, np.inf, -np.inf]))
    return X


@st.composite
def permcross_args(draw):
    N, L = draw(sizes(8, 40)), draw(st.integers(0, 9))
    if draw(st.integers(0, 9)) < 8:
        X = cast(draw(code_rows(N, L)), draw(S.numeric_dtypes()))
        OldChrom = draw(laid_out(X))
    else:
        OldChrom = draw(S.wrong_kinds((min(N, 8), L)))
    XOVR = draw(
        scalars(
            S.OMITTED,
            0.7,
            0,
            1,
            1.0,
            0.5,
            0.0,
            None,
            float("nan"),
            1.5,
            -0.1,
            "x",
            True,
            np.float32(0.3),
            np.longdouble(0.5),
            np.float64(np.nan),
            np.int64(1),
            S.Arg(lambda: np.array(0.5), "np.array(0.5)"),
            S.Arg(lambda: np.array([0.5]), "np.array([0.5])"),
        )
    )
    return {"OldChrom": OldChrom, "XOVR": XOVR}


def held(X):
    """The array whose memory permcross reads: an ndarray itself (a subclass as a plain ndarray),
    anything else through np.asarray."""
    return X.view(np.ndarray) if isinstance(X, np.ndarray) else np.asarray(X)


def permcross_reads_memory(OldChrom, XOVR=0.7):
    """The transcription over the array permcross reads: an ndarray subclass or another
    array-like is read as the plain ndarray of its values, so the children are a plain ndarray
    (and np.matrix's `*` is not a matrix product there). The shape tests are made on the
    argument itself."""
    try:
        if type(OldChrom) is np.ndarray or OldChrom.shape[0] < 2:
            return permcross_t.permcross(OldChrom, XOVR)
        array = held(OldChrom)
        if array.shape != tuple(permcross_t.unpack2(OldChrom.shape)):
            array = OldChrom  # refused after the XOVR tests (see permcross_departures)
    except Exception:  # noqa: BLE001 - the steps on the argument raise the same
        return permcross_t.permcross(OldChrom, XOVR)
    return permcross_t.permcross(array, XOVR)


def permcross_copies_last_row(OldChrom, XOVR=0.7):
    """As permcross_reads_memory, with an unpaired last row copied as it is (documented): the
    steps form it as `OldChrom * 0` first, where NumPy warns for an infinite code."""
    try:
        last = OldChrom.shape[0] % 2 == 1 and OldChrom.shape[0] > 1 and OldChrom.ndim == 2
        last = last and isinstance(OldChrom, np.ndarray) and tuple(OldChrom.shape) == held(OldChrom).shape
        last = last and not np.all(np.isfinite(held(OldChrom)[-1]))
    except Exception:  # noqa: BLE001 - odd objects go through the steps as they are
        last = False
    if not last:
        return permcross_reads_memory(OldChrom, XOVR)
    row = np.array(held(OldChrom)[-1])
    finite = held(OldChrom).copy()
    finite[-1] = 0
    NewChrom = permcross_reads_memory(finite, XOVR)
    NewChrom[-1] = row
    return NewChrom


def permcross_departures(built, error):
    """After the tests of the shape and of XOVR, which are the transcription's, permcross
    refuses shape entries that are not integers (TypeError) or beyond the machine's sizes
    (OverflowError), an OldChrom not of numbers (TypeError) or whose `shape` disagrees with the
    array it holds (ValueError), all before the draws, and rows that are not permutations of distinct
    finite codes, among the rows that form pairs (ValueError, after the three draws)."""
    X, XOVR = built["OldChrom"], built.get("XOVR", 0.7)
    try:
        if X.shape[0] < 2:
            return None
        Nind, Lind = permcross_t.unpack2(X.shape)
        if XOVR is None or np.isnan(XOVR):
            XOVR = 0.7
        if XOVR < 0 or XOVR > 1:
            return None
    except Exception:  # noqa: BLE001 - the transcription's own error stands
        return None
    try:  # the row and column counts must be integers of the machine's size
        for n in (Nind, Lind):
            if abs(operator.index(n)) > sys.maxsize:
                return OverflowError
    except TypeError:
        return TypeError
    try:
        a = held(X)
    except Exception:  # noqa: BLE001 - the transcription's own error stands
        return None
    if a.dtype.kind not in "biufc":
        return TypeError
    a = a.astype(a.dtype.newbyteorder("="))  # (np.unique sorts non-native complex long double wrongly)
    if a.shape != (Nind, Lind):
        return ValueError
    for row in a[: 2 * (a.shape[0] // 2)]:
        if not np.all(np.isfinite(row)):
            return ValueError
        codes = row[row != 0]
        if len(np.unique(codes)) != len(codes):
            return ValueError
    return None


@st.composite
def field_and_genes(draw, N, L):
    """Bounds FieldDR (2 x L) and genes OldChrom (N x L) inside, at and outside the bounds."""
    kind = draw(st.sampled_from(["small", "small", "small", "big", "fractional", "inverted", "pool"]))
    lb = np.array(draw(st.lists(st.integers(-5, 5), min_size=L, max_size=L)), dtype=np.int64)
    width = np.array(draw(st.lists(st.integers(0, 9), min_size=L, max_size=L)), dtype=np.int64)
    if kind == "big":
        lb = lb + np.int64(draw(st.sampled_from([2**50 - 3, -(2**50), 2**60 - 8, -(2**60) - 4, 2**62])))
    FieldDR = np.stack([lb, lb + width]) if L else np.zeros((2, 0), dtype=np.int64)
    if kind == "fractional":
        FieldDR = FieldDR + np.array([[0.25], [0.5]])
    elif kind == "inverted":
        FieldDR = np.stack([lb, lb - draw(st.sampled_from([1, 2, 5]))]) if L else FieldDR
    elif kind == "pool":
        FieldDR = draw(S.values((2, L)))
    genes = cast(FieldDR[0], np.float64) + np.array(
        draw(st.lists(st.integers(-2, 11), min_size=N * L, max_size=N * L))
    ).reshape(N, L)
    if draw(st.integers(0, 3)) == 0:
        genes = draw(S.values((N, L)))
    elif draw(st.integers(0, 3)) == 0:
        genes = genes + 0.5
    if np.asarray(genes).dtype.kind not in "c" and draw(st.booleans()) and kind != "pool":
        genes = cast(cast(genes, np.int64) if np.all(np.isfinite(genes)) else genes, np.int64)
    return cast(FieldDR, draw(S.numeric_dtypes())), cast(genes, draw(S.numeric_dtypes()))


@st.composite
def stepjolt_args(draw):
    N, L = draw(sizes(8, 300)), draw(st.integers(0, 6))
    FieldDR, genes = draw(field_and_genes(N, L))
    out = {}
    if draw(st.integers(0, 9)) < 8:
        out["OldChrom"] = draw(laid_out(genes))
    else:
        out["OldChrom"] = draw(S.wrong_kinds((min(N, 8), L)))
    kind = draw(st.sampled_from(["field", "field", "field", "field", "shape", "wrong"]))
    if kind == "field":
        out["FieldDR"] = draw(laid_out(FieldDR))
    elif kind == "shape":
        out["FieldDR"] = draw(S.arrays(draw(st.sampled_from([(3, L), (1, L), (2, L + 1), (2,), (2, L, 1), (0, 0)]))))
    else:
        out["FieldDR"] = draw(S.wrong_kinds((2, L)))
    out["Pm"] = draw(
        scalars(
            S.OMITTED,
            None,
            np.nan,
            float("nan"),
            0,
            1,
            0.5,
            0.05,
            1.0,
            0.0,
            2,
            -0.1,
            "0.5",
            "x",
            np.float32(0.5),
            np.longdouble(0.3),
            True,
            1j,
            S.Arg(lambda: np.array(0.4), "np.array(0.4)"),
        )
    )
    out["params3"] = draw(scalars(S.OMITTED, None, "x", 5))
    out["params4"] = draw(scalars(S.OMITTED, None, [1]))
    return out


OPERATORS += [
    Operator(
        "backfill",
        ("Chrom", "SelCh", "SUBPOP", "Select", "INSR", "FitnVCh", "FitnVSel", "ObjVCh", "ObjVSel", "LegVCh", "LegVSel"),
        backfill_args(),
        backfill_t.backfill,
        writes=("Chrom", "ObjVCh", "LegVCh"),
    ),
    Operator(
        "permcross", ("OldChrom", "XOVR"), permcross_args(), permcross_copies_last_row, departs=permcross_departures
    ),
    Operator("stepjolt", ("OldChrom", "FieldDR", "Pm", "params3", "params4"), stepjolt_args(), stepjolt_t.stepjolt),
    Operator(
        "paretosweep", ("ObjV", "LegV"), objv_legv(), sorting.paretosweep, writes=("LegV",), departs=pareto_departures
    ),
    Operator(
        "paretolayers",
        ("ObjV", "needLevel", "LegV"),
        objv_needlevel_legv(),
        sorting.paretolayers,
        writes=("LegV",),
        departs=layers_departures,
    ),
    Operator(
        "archivemerge",
        ("Phen", "ObjV", "FitnV", "NDSet", "NDSetObjV", "frontIdx", "LegV"),
        archivemerge_args(),
        archive.archivemerge,
        writes=("FitnV",),
    ),
    Operator("archivethin", ("NDSet", "NDSetObjV", "NUM"), archivethin_args(), archive.archivethin),
]


@st.composite
def crowdspan_args(draw):
    """Objectives (often tied, sometimes NaN or infinite) and levels of agreeing size (mostly)."""
    N, M = draw(sizes(8, 400)), draw(st.integers(0, 4))
    values = {
        "ObjV": matrix_or_wrong(
            draw, (N, M) if draw(st.integers(0, 19)) else draw(st.sampled_from([(N,), (N, M, 1)])), OBJECTIVE_DTYPES
        )
    }
    kind = draw(st.sampled_from(["omitted", "None", "levels", "levels", "column", "wrong"]))
    if kind == "omitted":
        values["levels"] = S.OMITTED
    elif kind == "None":
        values["levels"] = S.Arg(lambda: None, "None")
    elif kind == "wrong":
        values["levels"] = matrix_or_wrong(draw, draw(st.sampled_from([(N + 1,), (N, 2), (1, N), ()])))
    else:
        k = draw(st.integers(1, 4))
        seed = draw(st.integers(0, 2**31 - 1))
        dtype = draw(st.sampled_from(["float64", "int64", "int8", "uint16", "float32", "float16"]))
        shape = (N, 1) if kind == "column" else (N,)
        values["levels"] = S.Arg(
            lambda: np.random.RandomState(seed).randint(0, k, size=shape).astype(dtype),
            f"levels({shape}, {k}, {dtype})",
        )
    return values


OPERATORS += [
    Operator("crowdspan", ("ObjV", "levels"), crowdspan_args(), crowding.crowdspan),
]


# ---- the real-valued variation operators ----

from transcriptions import real_variation as real_variation_t  # noqa: E402


@st.composite
def real_bounds_and_genes(draw, N, L):
    """FieldDR (2 x L) and genes (N x L): mostly real bounds with genes inside or on them,
    sometimes zero widths, inverted, NaN or infinite bounds and genes outside or NaN."""
    kind = draw(st.sampled_from(["real", "real", "real", "integral", "huge", "inverted", "pool"]))
    lb = np.array(draw(st.lists(st.floats(-5, 5, allow_nan=False), min_size=L, max_size=L)), dtype=np.float64)
    width = np.array(draw(st.lists(st.sampled_from([0.0, 0.5, 1.0, 3.0, 1e-12, 7.25]), min_size=L, max_size=L)))
    if kind == "integral":
        lb, width = np.round(lb), np.round(width)
    elif kind == "huge":
        lb, width = lb * 1e300, width * 1e300
    FieldDR = np.stack([lb, lb + width]) if L else np.zeros((2, 0))
    if kind == "inverted" and L:
        FieldDR = FieldDR[::-1].copy()
    elif kind == "pool":
        FieldDR = draw(S.values((2, L)))
    fractions = draw(
        st.lists(st.sampled_from([0.0, 1.0, 0.5, 0.25, 0.9, 0.1, 0.3333, 1.5, -0.5]), min_size=N * L, max_size=N * L)
    )
    with np.errstate(all="ignore"):
        Fd = cast(FieldDR, np.float64)
        genes = Fd[0] + np.array(fractions, dtype=np.float64).reshape(N, L) * (Fd[1] - Fd[0])
    if draw(st.integers(0, 3)) == 0:
        genes = np.where(np.isfinite(genes), genes, 0.0)
        genes = np.round(genes)
    if N and L and draw(st.integers(0, 9)) == 0:
        genes[draw(st.integers(0, N - 1)), draw(st.integers(0, L - 1))] = np.nan
    field_dtype = draw(
        st.sampled_from(["float64", "float64", "float32", "int64", "int8", "longdouble", "float16", "uint8"])
    )
    gene_dtype = draw(
        st.sampled_from(
            [
                "float64",
                "float64",
                "float64",
                "float32",
                "int16",
                "int64",
                "uint8",
                "bool",
                "float16",
                "longdouble",
                "uint64",
                "int8",
            ]
        )
    )
    return cast(FieldDR, field_dtype), cast(genes, gene_dtype)


VARTYPE_OPTIONS = ["omitted", "None", "list", "array", "bool", "2-d", "short", "two", "words", "nan"]


@st.composite
def real_variation_args(draw, chrom, scalar_options):
    N, L = draw(st.one_of(st.integers(0, 9), st.integers(0, 9), st.integers(10, 120))), draw(st.integers(0, 6))
    FieldDR, genes = draw(real_bounds_and_genes(N, L))
    out = {}
    out[chrom] = draw(laid_out(genes)) if draw(st.integers(0, 9)) < 8 else draw(S.wrong_kinds((min(N, 8), L)))
    kind = draw(st.sampled_from(["field", "field", "field", "field", "shape", "wrong"]))
    if kind == "field":
        out["FieldDR"] = draw(laid_out(FieldDR))
    elif kind == "shape":
        out["FieldDR"] = draw(S.arrays(draw(st.sampled_from([(3, L), (1, L), (2, L + 1), (2,), (2, L, 1), (0, 0)]))))
    else:
        out["FieldDR"] = draw(S.wrong_kinds((2, L)))
    for name, options in scalar_options.items():
        out[name] = draw(scalars(*options))
    types = draw(st.lists(st.sampled_from([0, 1]), min_size=L, max_size=L))
    vt = draw(st.sampled_from(VARTYPE_OPTIONS))
    out["varTypes"] = {
        "omitted": S.OMITTED,
        "None": S.Arg(lambda: None, "None"),
        "list": S.Arg(lambda: list(types), repr(types)),
        "array": S.Arg(lambda: np.array(types, dtype=np.int8), f"int8 {types}"),
        "bool": S.Arg(lambda: np.array(types, dtype=bool), f"bool {types}"),
        "2-d": S.Arg(lambda: np.array(types, dtype=float).reshape(1, -1), f"1 x L {types}"),
        "short": S.Arg(lambda: types[1:], f"{types[1:]}"),
        "two": S.Arg(lambda: [2] * L, "[2] * L"),
        "words": S.Arg(lambda: ["1"] * L, "['1'] * L"),
        "nan": S.Arg(lambda: [np.nan] * L, "[nan] * L"),
    }[vt]
    return out


PROBABILITIES = (
    S.OMITTED,
    0,
    1,
    0.5,
    0.05,
    1.0,
    0.0,
    2,
    -0.1,
    float("nan"),
    "0.5",
    "x",
    np.float32(0.5),
    True,
    1j,
    S.Arg(lambda: np.array(0.4), "np.array(0.4)"),
)
ETAS = (S.OMITTED, 0, 15, 2.5, 15.5, 100, 200, 1e300, -1, float("inf"), float("nan"), "3", None)
OPERATORS += [
    Operator(
        "sbxcross",
        ("OldChrom", "FieldDR", "XOVR", "eta", "varTypes"),
        real_variation_args("OldChrom", {"XOVR": PROBABILITIES, "eta": ETAS}),
        real_variation_t.sbxcross,
    ),
    Operator(
        "polyjolt",
        ("OldChrom", "FieldDR", "Pm", "eta", "varTypes"),
        real_variation_args("OldChrom", {"Pm": PROBABILITIES + (None,), "eta": ETAS}),
        real_variation_t.polyjolt,
    ),
    Operator(
        "gaussjolt",
        ("OldChrom", "FieldDR", "Pm", "Sigma", "varTypes"),
        real_variation_args("OldChrom", {"Pm": PROBABILITIES + (None,), "Sigma": ETAS}),
        real_variation_t.gaussjolt,
    ),
    Operator(
        "diffcross",
        ("Chrom", "FieldDR", "F", "CR", "varTypes"),
        real_variation_args("Chrom", {"F": PROBABILITIES + (1.5, 2.5), "CR": PROBABILITIES}),
        real_variation_t.diffcross,
    ),
]


# ---- hypervolume, hvcontrib ----

from transcriptions import indicators  # noqa: E402

# Small halves, so that every sum and product both sides make is exact; NaN and infinities
# for the errors.
HALVES = np.array([0, 0.5, 1, 1.5, 2, 2.5, 3, -0.5, -0.0, np.inf, np.nan, -np.inf])
REAL_DTYPES = [d for d in S.NUMERIC_DTYPES if d.kind in "biuf"]
BOOL = st.just(np.dtype(bool))


@st.composite
def halves(draw, shape, dtype):
    """An array of `shape` in `dtype` from a prefix of HALVES (mostly without the
    non-finite ones), cast as NumPy casts."""
    k = draw(st.sampled_from([9] * 6 + [10, 11, 12]))
    if dtype.kind in "biu":
        k = min(k, 5)
    n = int(np.prod(shape, dtype=np.int64))
    idx = draw(st.lists(st.integers(0, k - 1), min_size=n, max_size=n))
    return cast(HALVES[np.array(idx, dtype=np.intp)].reshape(shape), dtype)


@st.composite
def hv_args(draw):
    N, M = draw(st.integers(0, 8)), draw(st.sampled_from([1, 2, 2, 3, 3, 3, 4, 5, 0]))
    if M >= 4:
        N = min(N, 6)
    shape = (N, M) if draw(st.integers(0, 9)) else draw(st.sampled_from([(N,), (N, M, 1), ()]))
    if draw(st.integers(0, 9)) < 9:
        ObjV = draw(laid_out(draw(halves(shape, draw(st.sampled_from(REAL_DTYPES))))))
    else:
        ObjV = draw(S.wrong_kinds((max(N, 1), M), BOOL))  # 0 and 1 keep the arithmetic exact
    length = M if draw(st.integers(0, 9)) else draw(st.integers(0, 6))
    ref = np.array([draw(st.sampled_from([2.0, 2.5, 3.0, 3.5, 1.0])) for _ in range(length)])
    if draw(st.integers(0, 9)) == 0 and length:
        ref[draw(st.integers(0, length - 1))] = draw(st.sampled_from([np.nan, np.inf, -np.inf]))
    kind = draw(st.sampled_from(["list", "list", "tuple", "array", "array", "row", "column", "wrong"]))
    if kind == "list":
        refPoint = S.Arg(lambda: [float(v) for v in ref], repr(ref.tolist()))
    elif kind == "tuple":
        refPoint = S.Arg(
            lambda: tuple(int(v) if v == int(v) else float(v) for v in ref if np.isfinite(v)),
            "ints " + repr(ref.tolist()),
        )
    elif kind in ("array", "row", "column"):
        dtypes = [np.dtype("float64")] * 3 + REAL_DTYPES
        if not np.isfinite(ref).all():  # NaN or inf as an integer is whatever the processor makes of it
            dtypes = [d for d in dtypes if d.kind == "f"]
        values = cast(ref, draw(st.sampled_from(dtypes)))
        values = {"array": values, "row": values.reshape(1, -1), "column": values.reshape(-1, 1)}[kind]
        refPoint = draw(laid_out(values))
    else:
        refPoint = draw(S.wrong_kinds((max(length, 1),), BOOL))
    return {"ObjV": ObjV, "refPoint": refPoint}


OPERATORS += [
    Operator("hypervolume", ("ObjV", "refPoint"), hv_args(), indicators.hypervolume),
    Operator("hvcontrib", ("ObjV", "refPoint"), hv_args(), indicators.hvcontrib),
]


# ---- rangespec, popmake, digitdecode, tourselect, wheelselect, spanselect ----

from transcriptions import setup_select  # noqa: E402


@st.composite
def vector_arg(draw, n, values=None, row=True):
    """A vector argument of n entries: 1-D, a 1 x n row, a scalar, a list, another shape or a
    wrong kind."""
    vals = values if values is not None else draw(S.values((n,)))
    kind = draw(st.sampled_from(["1-d", "1-d", "row", "row", "scalar", "list", "column", "wrong"]))
    if kind == "1-d":
        return draw(laid_out(vals))
    if kind == "row":
        return draw(laid_out(vals.reshape(1, -1)))
    if kind == "scalar":
        return draw(
            laid_out(vals.reshape(-1)[:1].reshape(()) if vals.size else S.value_pool(vals.dtype)[:1].reshape(()))
        )
    if kind == "list":
        return S.Arg(lambda: vals.tolist(), f"list {vals.tolist()!r}")
    if kind == "column":
        return draw(laid_out(vals.reshape(-1, 1)))
    return draw(S.wrong_kinds((1, n)))


@st.composite
def rangespec_args(draw):
    n = draw(st.integers(0, 6))
    lb = np.array(draw(st.lists(st.integers(-5, 5), min_size=n, max_size=n)), dtype=float)
    if draw(st.booleans()):
        lb = lb + draw(st.sampled_from([0.0, 0.5, -0.25, 1e-300]))
    ub = lb + np.array(
        draw(st.lists(st.sampled_from([0, 0, 1, 2, 3.5, -1, 1e-300]), min_size=n, max_size=n)), dtype=float
    )
    if draw(st.integers(0, 4)) == 0:
        lb, ub = draw(S.values((n,))), draw(S.values((n,)))
    dtype = draw(S.numeric_dtypes())
    out = {"lb": draw(vector_arg(n, cast(lb, dtype))), "ub": draw(vector_arg(n, cast(ub, dtype)))}
    for name in ("lbin", "ubin", "varTypes"):
        kind = draw(st.sampled_from(["omitted", "None", "flags", "flags", "flags", "any"]))
        if kind == "omitted":
            out[name] = S.OMITTED
        elif kind == "None":
            out[name] = S.Arg(lambda: None, "None")
        elif kind == "flags":
            flags = np.array(draw(st.lists(st.integers(0, 1), min_size=n, max_size=n)))
            out[name] = draw(vector_arg(n, cast(flags, draw(S.numeric_dtypes()))))
        else:
            out[name] = draw(vector_arg(n))
    return out


def counts():
    return scalars(
        0,
        1,
        2,
        3,
        7,
        40,
        600,
        -1,
        2.0,
        True,
        None,
        "3",
        np.int64(5),
        np.uint8(2),
        np.float64(3.0),
        S.Arg(lambda: np.array(4), "np.array(4)"),
        S.Arg(lambda: np.array([4]), "np.array([4])"),
    )


@st.composite
def fielddr_arg(draw, n):
    lb = np.array(draw(st.lists(st.integers(-5, 5), min_size=n, max_size=n)), dtype=float)
    width = np.array(draw(st.lists(st.sampled_from([0, 1, 2, 9, 0.5, -1]), min_size=n, max_size=n)), dtype=float)
    F = np.stack([lb, lb + width]) if n else np.zeros((2, 0))
    if draw(st.booleans()):
        F = F + np.array([[draw(st.sampled_from([0.0, 0.25, -0.5]))], [0.0]])
    kind = draw(st.sampled_from(["field", "field", "field", "pool", "shape", "wrong"]))
    if kind == "pool":
        return draw(laid_out(draw(S.values((2, n)))))
    if kind == "shape":
        return draw(S.arrays(draw(st.sampled_from([(3, n), (1, n), (2,), (2, n, 1), (n, 2)]))))
    if kind == "wrong":
        return draw(S.wrong_kinds((2, n)))
    return draw(laid_out(cast(F, draw(S.numeric_dtypes()))))


@st.composite
def popmake_args(draw):
    encoding = draw(st.sampled_from(["real", "real", "discrete", "perm", "binary", b"real", 0]))
    n = draw(st.integers(0, 6))
    out = {"Encoding": S.Arg(lambda: encoding, repr(encoding)), "Nind": draw(counts())}
    field_kind = (
        encoding if encoding in ("real", "discrete", "perm") else draw(st.sampled_from(["real", "discrete", "perm"]))
    )
    if field_kind == "real":
        out["Field"] = draw(fielddr_arg(n))
    elif field_kind == "discrete":
        bases = np.array(draw(st.lists(st.sampled_from([1, 2, 3, 10, 0, 2.5]), min_size=n, max_size=n)))
        out["Field"] = draw(vector_arg(n, cast(bases, draw(S.numeric_dtypes()))))
    else:
        out["Field"] = draw(counts())
    kind = draw(st.sampled_from(["omitted", "None", "flags", "any"]))
    if kind == "omitted":
        out["varTypes"] = S.OMITTED
    elif kind == "None":
        out["varTypes"] = S.Arg(lambda: None, "None")
    elif kind == "flags":
        flags = np.array(draw(st.lists(st.integers(0, 1), min_size=n, max_size=n)))
        out["varTypes"] = draw(vector_arg(n, cast(flags, draw(S.numeric_dtypes()))))
    else:
        out["varTypes"] = draw(vector_arg(n))
    return out


@st.composite
def digitdecode_args(draw):
    nvar = draw(st.integers(0, 4))
    seg = np.array(draw(st.lists(st.integers(1, 5), min_size=nvar, max_size=nvar)), dtype=np.int64)
    lind = int(seg.sum())
    N = draw(sizes(6, 200))
    base = draw(st.sampled_from([2, 2, 3, 10]))
    genes = np.array(draw(st.lists(st.integers(0, base), min_size=N * lind, max_size=N * lind))).reshape(N, lind)
    if draw(st.integers(0, 3)) == 0:
        genes = np.minimum(genes, base - 1)
    out = {
        "Chrom": draw(laid_out(cast(genes, draw(S.numeric_dtypes()))))
        if draw(st.integers(0, 9))
        else draw(S.wrong_kinds((N, lind)))
    }
    kind = draw(st.sampled_from(["vector", "vector", "scalar", "any"]))
    if kind == "vector":
        out["SegLen"] = draw(vector_arg(nvar, cast(seg, draw(S.numeric_dtypes()))))
    elif kind == "scalar":
        out["SegLen"] = draw(scalars(1, 2, 3, 0, 2.5, True, np.int32(2)))
    else:
        out["SegLen"] = draw(vector_arg(nvar))
    out["FieldDR"] = draw(fielddr_arg(nvar))
    kind = draw(st.sampled_from(["omitted", "None", "int", "vector", "any"]))
    if kind == "omitted":
        out["BaseV"] = S.OMITTED
    elif kind == "None":
        out["BaseV"] = S.Arg(lambda: None, "None")
    elif kind == "int":
        out["BaseV"] = draw(scalars(base, 2, 1, True, 2.0))
    elif kind == "vector":
        out["BaseV"] = draw(vector_arg(lind, cast(np.full(lind, base), draw(S.numeric_dtypes()))))
    else:
        out["BaseV"] = draw(vector_arg(lind))
    out["Gray"] = draw(
        scalars(S.OMITTED, False, True, 0, 1, None, np.bool_(True), S.Arg(lambda: np.array([1, 1]), "np.array([1, 1])"))
    )
    return out


@st.composite
def fitness_arg(draw, N, positive):
    vals = np.array(draw(st.lists(st.integers(0 if positive else -3, 5), min_size=N, max_size=N)))
    if draw(st.integers(0, 3)) == 0:
        vals = draw(S.values((N,)))
    shape = draw(st.sampled_from([(N, 1), (N, 1), (N,), "wrong", (1, N), (N, 2)]))
    if shape == "wrong":
        return draw(S.wrong_kinds((N, 1)))
    if shape == (N, 2):
        return draw(S.arrays((N, 2)))
    return draw(laid_out(cast(vals, draw(S.numeric_dtypes())).reshape(shape)))


@st.composite
def tourselect_args(draw):
    N = draw(sizes(8, 300))
    return {
        "FitnV": draw(fitness_arg(N, False)),
        "NSel": draw(counts()),
        "TourSize": draw(scalars(S.OMITTED, 1, 2, 3, 7, 0, -1, 2.0, True, np.int16(4))),
    }


@st.composite
def wheel_args(draw):
    N = draw(sizes(8, 300))
    return {"FitnV": draw(fitness_arg(N, True)), "NSel": draw(counts())}


OPERATORS += [
    Operator("rangespec", ("lb", "ub", "lbin", "ubin", "varTypes"), rangespec_args(), setup_select.rangespec),
    Operator("popmake", ("Encoding", "Nind", "Field", "varTypes"), popmake_args(), setup_select.popmake),
    Operator(
        "digitdecode", ("Chrom", "SegLen", "FieldDR", "BaseV", "Gray"), digitdecode_args(), setup_select.digitdecode
    ),
    Operator("tourselect", ("FitnV", "NSel", "TourSize"), tourselect_args(), setup_select.tourselect),
    Operator("wheelselect", ("FitnV", "NSel"), wheel_args(), setup_select.wheelselect),
    Operator("spanselect", ("FitnV", "NSel"), wheel_args(), setup_select.spanselect),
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


def test_every_module_is_in_the_table():
    from evolab._modules import MODULES, TOPLEVEL_MODULES

    assert set(MODULES) | set(TOPLEVEL_MODULES) <= {op.name for op in OPERATORS}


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
    (
        "paretocount",
        call(
            PARETO,
            ObjV=S.Arg(
                lambda: S.ArrayLike(np.eye(3), shape=(50, 3), dtype=np.dtype(float)), "ArrayLike(eye(3), shape=(50, 3))"
            ),
        ),
    ),
    (
        "paretocount",
        call(
            PARETO,
            ObjV=S.Arg(
                lambda: S.ArrayLike(np.eye(3), shape=(2, 3), dtype=np.dtype(float)), "ArrayLike(eye(3), shape=(2, 3))"
            ),
        ),
    ),
    # an array-like whose dtype attribute is a non-native integer type holding fractions:
    # its values are read, not cast to the claim
    (
        "paretocount",
        call(
            PARETO,
            ObjV=S.Arg(
                lambda: S.ArrayLike(np.array([[0.5, 2], [0.7, 1], [0.9, 3]]), shape=(3, 2), dtype=np.dtype(">i4")),
                "ArrayLike(fractions, dtype='>i4')",
            ),
        ),
    ),
    # an odd shape[0] fails where np.zeros((sizes, 1)) fails, before the LegV tests
    (
        "paretocount",
        call(
            PARETO,
            ObjV=S.Arg(
                lambda: S.ArrayLike(np.ones((0, 2)), shape=(-1, 2), dtype=np.dtype(float)), "ArrayLike(shape=(-1, 2))"
            ),
        ),
    ),
    (
        "paretocount",
        call(
            PARETO,
            ObjV=S.Arg(lambda: S.Attrs(shape=("ab",), dtype=np.dtype(float)), "Attrs(shape=('ab',))"),
            LegV=np.ones((2, 1)),
        ),
    ),
    (
        "paretocount",
        call(
            PARETO,
            ObjV=S.Arg(lambda: S.Attrs(shape=(10**30, 2), dtype=np.dtype(float)), "Attrs(shape=(10**30, 2))"),
            LegV=np.ones((2, 1)),
        ),
    ),
    # unaligned long double exports the buffer format '^g'; non-native long double no buffer
    ("paretocount", call(PARETO, ObjV=S.array_recipe(np.eye(3, dtype=np.clongdouble), unaligned=True))),
    ("paretocount", call(PARETO, ObjV=S.array_recipe(np.eye(3, dtype=np.longdouble)[::-1], swapped=True))),
    # an odd ObjV.shape[0] with a LegV: the LegV tests compare with it before it is a size
    (
        "paretosweep",
        call(
            PARETO,
            ObjV=S.Arg(lambda: S.Attrs(shape=("ab",), dtype=np.dtype(bool)), "Attrs(shape=('ab',))"),
            LegV=np.ones((0, 1)),
        ),
    ),
    (
        "paretosweep",
        call(PARETO, ObjV=S.Arg(lambda: S.Attrs(shape=(10**30, 1), dtype=np.dtype(bool)), "Attrs(shape=(10**30, 1))")),
    ),
    (
        "paretolayers",
        call(
            ("ObjV", "needLevel", "LegV"),
            0,
            ObjV=S.Arg(lambda: S.Attrs(shape=(10**30, 2), dtype=np.dtype(float)), "Attrs(shape=(10**30, 2))"),
            LegV=np.ones((2, 1)),
        ),
    ),
    # a string LegV does not read back the 0 written at the NaN rows as 0: those rows stay
    # feasible, compare false with every row, and are on the first front
    (
        "paretosweep",
        call(
            PARETO,
            ObjV=np.array([[1.0, np.nan], [2.0, 2.0], [1.0, 1.0], [np.nan, 0.0]]),
            LegV=np.array([["1"], ["1"], ["1"], ["1"]]),
        ),
    ),
    (
        "paretolayers",
        call(
            ("ObjV", "needLevel", "LegV"),
            ObjV=np.array([[1.0, np.nan], [3.0, 3.0], [2.0, 2.0], [1.0, 1.0]]),
            needLevel=None,
            LegV=np.array([["1"], ["1"], ["1"], ["1"]]),
        ),
    ),
    (
        "paretolayers",
        call(
            ("ObjV", "needLevel", "LegV"),
            ObjV=np.array([[1, 1, 1, np.nan], [3, 3, 3, 3], [2, 2, 2, 2.0]], dtype=np.complex128),
            needLevel=2,
            LegV=np.array([[b"1"], [b"1"], [b"1"]]),
        ),
    ),
    # three-dimensional objectives are refused before needLevel is read
    (
        "paretolayers",
        call(("ObjV", "needLevel", "LegV"), ObjV=np.zeros((0, 0, 2), dtype=bool), needLevel=S.Arg(lambda: 2.0, "2.0")),
    ),
    # integer objectives that NumPy's own operations thin (an ndarray subclass, an array-like,
    # np.matrix, three dimensions): exact gaps and range there too, no wrap-around in int8
    (
        "archivethin",
        call(
            ("NDSet", "NDSetObjV", "NUM"),
            NDSet=np.arange(5.0)[:, None],
            NUM=3,
            NDSetObjV=S.array_recipe(np.array([[-100], [0], [100], [5], [7]], dtype=np.int8), container="subclass"),
        ),
    ),
    (
        "archivethin",
        call(
            ("NDSet", "NDSetObjV", "NUM"),
            NDSet=np.arange(4.0)[:, None],
            NUM=2,
            NDSetObjV=S.Arg(
                lambda: S.ArrayLike(
                    np.array([[2**64 - 1], [0], [5], [9]], dtype=np.uint64), shape=(4, 1), dtype=np.dtype(np.uint64)
                ),
                "ArrayLike(uint64 column)",
            ),
        ),
    ),
    (
        "archivethin",
        call(
            ("NDSet", "NDSetObjV", "NUM"),
            NDSet=np.zeros((6, 0)),
            NUM=1,
            NDSetObjV=S.array_recipe(np.zeros((6, 1), dtype=np.int8), container="matrix"),
        ),
    ),
    (
        "archivethin",
        call(
            ("NDSet", "NDSetObjV", "NUM"), NDSet=np.zeros((5, 1)), NUM=2, NDSetObjV=np.zeros((5, 1, 2), dtype=np.int16)
        ),
    ),
    # a 0-d frontIdx in non-native byte order stays 0-d in the frame's native copy
    (
        "archivemerge",
        call(
            ("Phen", "ObjV", "FitnV", "NDSet", "NDSetObjV", "frontIdx"),
            Phen=np.zeros((2, 0)),
            ObjV=np.zeros((2, 3), np.int8),
            FitnV=np.zeros((2, 1)),
            NDSet=np.zeros((6, 0)),
            NDSetObjV=np.zeros((6, 3), np.int8),
            frontIdx=S.array_recipe(np.array(0), swapped=True),
        ),
    ),
    # a shape[0] beyond Py_ssize_t fails as NumPy fails on np.array(range(n))
    (
        "archivemerge",
        call(
            ("Phen", "ObjV", "FitnV", "NDSet", "NDSetObjV"),
            Phen=np.zeros((3, 1)),
            ObjV=np.zeros((3, 3)),
            FitnV=np.zeros(3),
            NDSet=S.Arg(lambda: S.Attrs(shape=(10**30, 1)), "Attrs(shape=(10**30, 1))"),
            NDSetObjV=np.zeros((0, 3)),
        ),
    ),
]


def lying(values, claim):
    """A recipe for an ndarray of `values` whose `shape` attribute claims `claim`."""

    def make():
        a = S.place(values).view(S.LyingShape)
        a.claimed = claim
        return a

    return S.Arg(make, f"array {values.shape} claiming shape {claim!r}")


BACKFILL = (
    "Chrom",
    "SelCh",
    "SUBPOP",
    "Select",
    "INSR",
    "FitnVCh",
    "FitnVSel",
    "ObjVCh",
    "ObjVSel",
    "LegVCh",
    "LegVSel",
)
REGRESSIONS += [
    # a SelCh claiming more rows than long long holds: NSEL beyond it, NIns < NSEL needs
    # FitnVSel (was an OverflowError converting the count)
    (
        "backfill",
        call(BACKFILL, 2, Chrom=np.zeros((4, 2), dtype=bool), SelCh=lying(np.zeros((4, 1), dtype=bool), (10**30, 1))),
    ),
    (
        "backfill",
        call(BACKFILL, 2, Chrom=lying(np.zeros((4, 2)), (10**30, 2)), SelCh=lying(np.zeros((4, 2)), (10**30, 2))),
    ),
    ("backfill", call(BACKFILL, 2, Chrom=lying(np.zeros((4, 2)), (10**30, 2)), SelCh=np.ones((4, 2)))),
    # NDSetObjV claiming more rows than Py_ssize_t holds: np.zeros refuses the count with its own
    # ValueError (was an OverflowError converting it for a native np.zeros)
    (
        "archivethin",
        call(
            ("NDSet", "NDSetObjV", "NUM"),
            NDSet=np.zeros((6, 0), dtype=bool),
            NDSetObjV=lying(np.zeros((6, 4), dtype=np.int8), (10**30, 1)),
            NUM=1,
        ),
    ),
    # genes without variables: the row of draws was copied into a null scratch row (UBSan)
    (
        "stepjolt",
        call(
            ("OldChrom", "FieldDR", "Pm", "params3", "params4"),
            OldChrom=np.zeros((3, 0), dtype=np.uint8),
            FieldDR=np.zeros((2, 0)),
            Pm=0.5,
        ),
    ),
    (
        "stepjolt",
        call(("OldChrom", "FieldDR", "Pm", "params3", "params4"), OldChrom=np.zeros((3, 0)), FieldDR=np.zeros((2, 0))),
    ),
]


HV = ("ObjV", "refPoint")
REGRESSIONS += [
    # equal rows 0.0 and -0.0 of one objective: both contribute +0.0, not -0.0
    ("hvcontrib", call(HV, ObjV=np.array([[0.0], [-0.0]], dtype=np.float16), refPoint=S.Arg(lambda: [2.0], "[2.0]"))),
    # a volume beyond float64's range: inf, as the exact value rounds
    (
        "hvcontrib",
        call(
            HV,
            ObjV=S.Arg(lambda: [[0.0, 0.0, -1.7976931348623157e308]], "list with -max"),
            refPoint=S.Arg(lambda: [2.0, 2.0, 2.0], "[2.0] * 3"),
        ),
    ),
    (
        "hypervolume",
        call(
            HV,
            ObjV=S.Arg(lambda: [[0.0, 0.0, -1.7976931348623157e308]], "list with -max"),
            refPoint=S.Arg(lambda: [2.0, 2.0, 2.0], "[2.0] * 3"),
        ),
    ),
]


@pytest.mark.parametrize("name, example", REGRESSIONS, ids=[f"{n}-{i}" for i, (n, _) in enumerate(REGRESSIONS)])
def test_regressions(name, example):
    check_call(next(op for op in OPERATORS if op.name == name), example, seed=0)


# ---- igd, igdplus, gd, spacing ----

from transcriptions import indicators_distance as distance_t  # noqa: E402


def point_set(draw, N, M):
    """A recipe for N x M points, mostly of small values that make ties and duplicates; sometimes
    of the wrong kind or shape."""
    k = draw(st.integers(0, 19))
    if k == 0:
        return draw(S.wrong_kinds((min(N, 8), M)))
    if k == 1:
        return draw(S.arrays(draw(st.sampled_from([(N,), (N, M, 1), (N, M + 1), ()]))))
    if k < 8:
        return draw(S.arrays((N, M)))  # the dtype's whole value pool: NaN, infinities, limits
    dtype = draw(S.numeric_dtypes().filter(lambda d: d.kind != "c"))
    values = cast(
        np.array(draw(st.lists(st.integers(-3, 3), min_size=N * M, max_size=N * M))).reshape(N, M)
        * draw(st.sampled_from([1, 1, 0.25, 1e-3, 1e5])),
        dtype,
    )
    return draw(laid_out(values))


@st.composite
def objv_refset(draw):
    N, R, M = draw(sizes(8, 1000)), draw(sizes(8, 300)), draw(st.integers(0, 6))
    return {"ObjV": point_set(draw, N, M), "refSet": point_set(draw, R, M)}


@st.composite
def objv_only(draw):
    return {"ObjV": point_set(draw, draw(sizes(8, 1000)), draw(st.integers(0, 6)))}


OPERATORS += [
    Operator("igd", ("ObjV", "refSet"), objv_refset(), distance_t.igd),
    Operator("igdplus", ("ObjV", "refSet"), objv_refset(), distance_t.igdplus),
    Operator("gd", ("ObjV", "refSet"), objv_refset(), distance_t.gd),
    Operator("spacing", ("ObjV",), objv_only(), distance_t.spacing),
]
