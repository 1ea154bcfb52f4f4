"""Hypothesis strategies for operator arguments, shared by the differential fuzz tests.

An argument is drawn as a recipe, an `Arg`: `build()` makes a new, identical object each time,
so that the operator and its NumPy transcription each get their own copy in the same memory
layout, and a write into one is never seen by the other. Recipes print as short descriptions
in hypothesis's falsifying examples.

What the strategies cover: shapes with 0 rows and 0 columns, every numeric dtype, C and Fortran
order, strided and reversed views, non-native byte order, unaligned buffers, read-only arrays,
the extreme values of each dtype (inf, -inf, -0.0, NaN, integer limits), and arguments of the
wrong kind: lists, scalars, np.matrix and other ndarray subclasses, arrays of other dtypes and
dimensions, and objects whose `shape` or `dtype` attribute is odd or raises.
"""

import os

import numpy as np
from hypothesis import HealthCheck, settings
from hypothesis import strategies as st

# ---- hypothesis profiles: HYPOTHESIS_PROFILE=long pytest tests/test_fuzz.py for a long run ----

_common = dict(deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
settings.register_profile("fast", max_examples=50, **_common)
settings.register_profile("ci", max_examples=50, derandomize=True, database=None, print_blob=True, **_common)
settings.register_profile("long", max_examples=3000, **_common)
# Under the sanitizers in CI: derandomised and deeper than `ci`, deep enough to reach rare shapes
# such as views with an empty column range.
settings.register_profile("deep", max_examples=200, derandomize=True, database=None, print_blob=True, **_common)


def load_profile():
    """The profile named by HYPOTHESIS_PROFILE; else `ci` (derandomized) under CI, `fast` otherwise."""
    settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE") or ("ci" if os.environ.get("CI") else "fast"))


# ---- dtypes and values ----

NUMERIC_DTYPES = tuple(
    np.dtype(t)
    for t in [
        "bool",
        "int8",
        "int16",
        "int32",
        "int64",
        "uint8",
        "uint16",
        "uint32",
        "uint64",
        "float16",
        "float32",
        "float64",
        "longdouble",
        "complex64",
        "complex128",
        "clongdouble",
    ]
)
NON_NUMERIC_DTYPES = (np.dtype(object), np.dtype("U3"), np.dtype("S3"), np.dtype("M8[s]"), np.dtype("m8[s]"))


def value_pool(dtype):
    """Values worth trying in an array of `dtype`, the most ordinary first (hypothesis shrinks
    toward the front): small numbers that make ties, then signed zero, infinities, NaN and
    the limits of the type."""
    dtype = np.dtype(dtype)
    if dtype.kind == "b":
        return np.array([False, True])
    if dtype.kind in "iu":
        info = np.iinfo(dtype)
        return np.array([0, 1, 2, 3, info.max, info.min, info.max - 1, info.min + 1], dtype=dtype)
    if dtype.kind == "f":
        info = np.finfo(dtype)
        pool = np.array(
            [0, 1, 2, 3, -0.0, -1, np.inf, -np.inf, np.nan, info.max, info.min, info.tiny, 0.5], dtype=dtype
        )
        if dtype.itemsize > 8:  # a long double that float64 cannot tell from 1
            pool = np.append(pool, np.longdouble(1) + info.eps)
        return pool
    if dtype.kind == "c":
        parts = [0.0, 1.0, 2.0, -0.0, np.nan, np.inf, -np.inf]
        pool = np.array(
            [complex(r, i) for r in parts for i in parts[:4]] + [complex(1, np.nan), complex(np.inf, np.inf)]
        )
        pool = pool.astype(dtype)
        if dtype.itemsize > 16:
            pool = np.append(pool, pool[1] + np.finfo(dtype).eps)
        return pool
    if dtype.kind in "OUS":
        return np.array([0, 1, 2, 1.5], dtype=object).astype(dtype)
    if dtype.kind in "Mm":
        return np.array([0, 1, 2, 3]).astype(dtype)
    raise ValueError(f"no values for {dtype}")


# ---- recipes ----


class Arg:
    """A recipe for one argument: `build()` returns a new object each time."""

    def __init__(self, make, text):
        self._make = make
        self._text = text

    def build(self):
        return self._make()

    def __repr__(self):
        return self._text


OMITTED = Arg(lambda: None, "<omitted>")


class ArraySub(np.ndarray):
    """A plain ndarray subclass: not exactly np.ndarray, otherwise the same."""


class LyingShape(np.ndarray):
    """An ndarray whose `shape` attribute differs from the shape of its memory (views of it
    tell the truth again)."""

    claimed = None

    @property
    def shape(self):
        if self.claimed is None:
            return np.ndarray.shape.__get__(self)
        if isinstance(self.claimed, BaseException):
            raise type(self.claimed)(*self.claimed.args)
        return self.claimed


class RaisingDtype(np.ndarray):
    """An ndarray whose `dtype` attribute raises."""

    @property
    def dtype(self):
        raise LookupError("dtype refused")


class Attrs:
    """An object that is not an array, with the given attributes; an attribute whose value is an
    exception raises a new exception of that type."""

    def __init__(self, **attrs):
        self.__dict__["_attrs"] = attrs

    def __getattr__(self, name):
        attrs = self.__dict__["_attrs"]
        if name not in attrs:
            raise AttributeError(name)
        value = attrs[name]
        if isinstance(value, BaseException):
            raise type(value)(*value.args)
        return value

    def __repr__(self):
        return "Attrs(" + ", ".join(f"{k}={v!r}" for k, v in self.__dict__["_attrs"].items()) + ")"


class ArrayLike(Attrs):
    """Not an array, but np.asarray makes one of it (through __array__), and it can be
    indexed like one; its `shape` and `dtype` attributes are given separately."""

    def __init__(self, values, **attrs):
        super().__init__(**attrs)
        self.__dict__["_values"] = values

    def __array__(self, dtype=None, copy=None):
        return np.array(self.__dict__["_values"], dtype=dtype)

    def __getitem__(self, index):
        return self.__dict__["_values"][index]

    def __len__(self):
        return len(self.__dict__["_values"])


def place(values, order="C", steps=None, swapped=False, unaligned=False, readonly=False, container="ndarray"):
    """`values` copied into a new array of the given memory layout.

    `steps` are the strides of a view into a larger buffer, in elements per axis (negative ones
    reverse the axis); `swapped` stores the values in non-native byte order, `unaligned` at an
    odd address; `container` makes it an ndarray subclass: "subclass", "matrix", "masked"."""
    values = np.asarray(values)
    ndim = values.ndim
    steps = tuple(steps) if steps else (1,) * ndim
    dtype = values.dtype.newbyteorder("S") if swapped and values.dtype.itemsize > 1 else values.dtype
    big = tuple(n * abs(k) for n, k in zip(values.shape, steps))
    count = int(np.prod(big, dtype=np.int64))
    if unaligned and dtype.kind != "O":  # object arrays hold references: always aligned
        raw = np.zeros(count * dtype.itemsize + 1, dtype=np.uint8)
        base = raw[1:].view(dtype).reshape(big, order=order)
    else:
        base = np.zeros(big, dtype=dtype, order=order)
    view = base[tuple(slice(None, None, k) for k in steps)] if ndim else base[...]
    view[...] = values
    if container == "subclass":
        view = view.view(ArraySub)
    elif container == "matrix":
        view = view.view(np.matrix)
    elif container == "masked":
        view = view.view(np.ma.MaskedArray)
    if readonly:
        view.flags.writeable = False
    return view


def _short(values):
    text = np.array2string(np.asarray(values), threshold=20, separator=",")
    return " ".join(text.split())


def array_recipe(values, **layout):
    flags = [f"{k}={v}" for k, v in layout.items() if v not in (None, False, "C", "ndarray")]
    flags = [f for f in flags if not (f.startswith("steps=") and set(layout["steps"]) <= {1})]
    text = f"array({values.dtype}, shape={values.shape}{''.join(', ' + f for f in flags)}, {_short(values)})"
    return Arg(lambda: place(values, **layout), text)


# ---- strategies ----


def numeric_dtypes():
    return st.sampled_from(NUMERIC_DTYPES)


@st.composite
def layouts(draw, ndim, readonly=True, containers=("ndarray",)):
    """Keyword arguments of `place`: order, steps, byte order, alignment, write flag, container."""
    return dict(
        order=draw(st.sampled_from("CF")),
        steps=tuple(draw(st.sampled_from([1, 2, -1, -2])) for _ in range(ndim)),
        swapped=draw(st.booleans()),
        unaligned=draw(st.booleans()),
        readonly=draw(st.booleans()) if readonly else False,
        container=draw(st.sampled_from(containers)),
    )


@st.composite
def values(draw, shape, dtypes=None):
    """A C-ordered native array of `shape` whose entries come from the dtype's value pool; a
    random prefix of the pool is used, so small prefixes give many ties."""
    dtype = draw(dtypes if dtypes is not None else numeric_dtypes())
    pool = value_pool(dtype)
    k = draw(st.integers(1, len(pool)))
    n = int(np.prod(shape, dtype=np.int64))
    idx = draw(st.lists(st.integers(0, k - 1), min_size=n, max_size=n))
    return pool[np.array(idx, dtype=np.intp)].reshape(shape)


@st.composite
def arrays(draw, shape, dtypes=None, readonly=True, containers=("ndarray",)):
    """A recipe for an array of `shape` (a tuple or a strategy of tuples), any numeric dtype by
    default, in any layout."""
    if not isinstance(shape, tuple):
        shape = draw(shape)
    vals = draw(values(shape, dtypes))
    return array_recipe(vals, **draw(layouts(len(shape), readonly=readonly, containers=containers)))


ODD_SHAPES = ["ab", (), (-1, 2), (2.5, 2), None, (10**30, 1), (np.int64(1), 1)]


@st.composite
def wrong_kinds(draw, shape, dtypes=None):
    """A recipe for an argument of the wrong kind where an array of `shape` is expected: the
    same values as a list, as an ndarray subclass or np.matrix, in another dtype or number of
    dimensions, a scalar, or an object whose `shape` or `dtype` is odd, lies or raises."""
    vals = draw(values(shape, dtypes))
    kind = draw(
        st.sampled_from(
            [
                "list",
                "subclass",
                "matrix",
                "masked",
                "scalar",
                "non-numeric",
                "0-d",
                "3-d",
                "lying-shape",
                "raising-shape",
                "raising-dtype",
                "attrs",
                "array-like",
            ]
        )
    )
    text = f"{kind} of {_short(vals)} ({vals.dtype})"
    if kind == "list":
        return Arg(lambda: vals.tolist(), text)
    if kind in ("subclass", "matrix", "masked"):
        if kind == "matrix" and vals.ndim != 2:
            vals = vals.reshape(vals.shape[0] if vals.ndim else 1, -1)
        return array_recipe(vals, **draw(layouts(vals.ndim, containers=(kind,))))
    if kind == "scalar":
        scalar = draw(
            st.sampled_from(
                [0, 1, 1.5, float("nan"), 2j, True, "text", b"x", np.float64(2.0), np.int32(3), np.bool_(True)]
            )
        )
        return Arg(lambda: scalar, repr(scalar))
    if kind == "non-numeric":
        dtype = draw(st.sampled_from(NON_NUMERIC_DTYPES))
        pool = value_pool(dtype)
        other = pool[np.arange(vals.size) % len(pool)].reshape(vals.shape)
        return array_recipe(other, **draw(layouts(other.ndim)))
    if kind == "0-d":
        scalar_array = vals.reshape(-1)[:1].reshape(()) if vals.size else value_pool(vals.dtype)[:1].reshape(())
        return array_recipe(scalar_array, **draw(layouts(0)))
    if kind == "3-d":
        deep = np.stack([vals, vals], axis=-1) if vals.ndim else vals.reshape(1, 1, 1)
        return array_recipe(deep, **draw(layouts(deep.ndim)))
    if kind == "lying-shape":
        claim = draw(
            st.sampled_from(ODD_SHAPES + [tuple(n + 1 for n in vals.shape), tuple(max(n - 1, 0) for n in vals.shape)])
        )

        def make():
            a = place(vals).view(LyingShape)
            a.claimed = claim
            return a

        return Arg(make, f"{text} claiming shape {claim!r}")
    if kind == "raising-shape":

        def make():
            a = place(vals).view(LyingShape)
            a.claimed = LookupError("shape refused")
            return a

        return Arg(make, f"{text} whose shape raises")
    if kind == "raising-dtype":
        return Arg(lambda: place(vals).view(RaisingDtype), f"{text} whose dtype raises")
    if kind == "attrs":
        attrs = draw(
            st.sampled_from(
                [
                    dict(shape=vals.shape, dtype=vals.dtype),
                    dict(shape=vals.shape, dtype="object"),
                    dict(shape=draw(st.sampled_from(ODD_SHAPES)), dtype=np.dtype(float)),
                    dict(shape=LookupError("shape refused"), dtype=np.dtype(float)),
                    dict(shape=vals.shape, dtype=LookupError("dtype refused")),
                    dict(dtype=np.dtype(float)),
                ]
            )
        )
        return Arg(lambda: Attrs(**attrs), repr(Attrs(**attrs)))
    # array-like: np.asarray gives the values; its attributes may say otherwise
    attrs = draw(
        st.sampled_from(
            [
                dict(shape=vals.shape, dtype=vals.dtype),
                dict(
                    shape=vals.shape,
                    dtype=draw(st.sampled_from([np.dtype(">i4"), np.dtype("<u2"), np.dtype(">f8"), np.dtype("bool")])),
                ),
                dict(shape=draw(st.sampled_from(ODD_SHAPES + [tuple(n + 1 for n in vals.shape)])), dtype=vals.dtype),
            ]
        )
    )
    return Arg(lambda: ArrayLike(vals, **attrs), f"{text} as ArrayLike({attrs})")
