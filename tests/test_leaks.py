"""Leak and reference checks: every operator called many times on valid and on failing
arguments, without growth of the process's memory or of any reference count.

One table entry per operator (CASES): calls that return and calls that raise, each reaching
another path of the operator (dtype conversions, NumPy fallbacks, binding errors, the
operator's own errors, NumPy's errors). Three checks per operator:

- reference counts of the arguments, of what the operator's module keeps (np, the builtins,
  the function itself) and of the small singletons are the same after many calls;
- every array of a result is freed when the caller drops the result, and a result list is
  held by the caller alone;
- traced Python memory (tracemalloc, which NumPy reports its array data to) and the resident
  set size of the process do not grow over many calls.
"""

import ctypes
import gc
import importlib
import os
import sys
import tracemalloc
import weakref
from dataclasses import dataclass

import numpy as np
import pytest
import strategies as S
from conftest import RAGGED_ERROR


@dataclass
class Case:
    label: str
    make: object  # () -> (args, kwargs), new objects each time
    raises: type = None  # the exception the call raises, None when it returns
    errstate: dict = None  # np.errstate around the call, where NumPy's comparisons would warn


def rows(n, m, dtype="float64", nan=0.0, seed=0, order="C"):
    """n x m objectives with ties, and NaN in about a fraction `nan` of the rows."""
    rs = np.random.RandomState(seed)
    X = rs.randint(0, 30, size=(n, m)).astype(dtype)
    if nan:
        X[rs.rand(n) < nan, 0] = np.nan
    return np.asarray(X, order=order)


def ones(n, dtype="float64"):
    return np.ones((n, 1), dtype=dtype)


def readonly(a):
    a.flags.writeable = False
    return a


AxisError = getattr(np, "exceptions", np).AxisError


def permutations(n, m, dtype="int64", seed=0, order="C"):
    """n rows, each a permutation of 1..m."""
    P = np.argsort(np.random.RandomState(seed).rand(n, m), axis=1) + 1
    return np.asarray(P.astype(dtype), order=order)


def bounds(m):
    """A FieldDR of m variables: lower bounds -3..3, ranges of 1 to 10 values."""
    rs = np.random.RandomState(5)
    lb = rs.randint(-3, 4, size=m)
    return np.stack([lb, lb + rs.randint(0, 10, size=m)]).astype("float64")


def genes(n, m, dtype="int64", order="C"):
    """n x m genes inside bounds(m)."""
    FieldDR = bounds(m)
    G = FieldDR[0] + np.floor(np.random.RandomState(6).rand(n, m) * (FieldDR[1] - FieldDR[0] + 1))
    return np.asarray(G.astype(dtype), order=order)


def _casting_error():
    """The type of NumPy's error for `FitnV[i] *= 0.5` in an integer array."""
    try:
        np.ones((1, 1), dtype=np.int64)[0].__imul__(0.5)
    except TypeError as e:
        return type(e)


CASTING_ERROR = _casting_error()


def merge_args(
    nind,
    archive,
    m,
    dtype="float64",
    archive_dtype=None,
    archive_m=None,
    front=None,
    fitness="float64",
    legv=False,
    nan=False,
    keywords=False,
    readonly_fitness=False,
):
    """Arguments of archivemerge: a population of `nind` rows merged into an archive of
    `archive` rows, m objectives from a small range (ties, duplicates, dominance both ways)."""
    ObjV = rows(nind, m, dtype, nan=0.1 if nan else 0.0, seed=1)
    NDSetObjV = rows(archive, archive_m or m, archive_dtype or dtype, seed=2)
    Phen, NDSet = rows(nind, 2, seed=3), rows(archive, 2, seed=4)
    FitnV = np.ones((nind, 1), dtype=fitness)
    if readonly_fitness:
        readonly(FitnV)
    frontIdx = None
    if front == "list":
        frontIdx = list(range(nind))
    elif front == "out":
        frontIdx = np.array([0, nind])
    elif front is not None:
        frontIdx = (np.arange(2 * nind) % max(nind, 1)).astype(front)
    LegV = None
    if legv == "flat":
        LegV = np.ones(nind)
    elif legv:
        LegV = (np.arange(nind) % 4 != 0).astype(float).reshape(-1, 1)
    args = (Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx, LegV)
    if keywords:
        return (), dict(zip(("Phen", "ObjV", "FitnV", "NDSet", "NDSetObjV", "frontIdx", "LegV"), args))
    return args, {}


# NumPy warns on casting NaN to an integer from 1.24 on; the operators warn exactly as NumPy does.
CAST_WARNING = RuntimeWarning if np.lib.NumpyVersion(np.__version__) >= "1.24.0" else None

N = 2000  # large enough that leaking a result, or a copy of an argument, shows in the memory


def population(n, m, dtype="int64", seed=0, order="C"):
    """n x m chromosomes of 0/1 genes: pairs that agree in many positions."""
    return np.asarray(np.random.RandomState(seed).randint(0, 2, size=(n, m)).astype(dtype), order=order)


def signed_nan(n, m):
    """Float genes with NaN and signed zeros, which the surrogate counts as equal."""
    P = population(n, m, "float64")
    P[::7, ::3] = np.nan
    P[1::5, ::4] = -0.0
    return P


def unaligned(a):
    raw = np.zeros(a.nbytes + 1, dtype=np.uint8)
    b = raw[1:].view(a.dtype).reshape(a.shape)
    b[...] = a
    return b


ComplexWarning = getattr(np, "exceptions", np).ComplexWarning
XC = 500  # crossover populations: 500 x 40 genes


def crossover_cases(n_fixed):
    """Cases of a reduced-surrogate crossover calling multicross (OldChrom, XOVR)."""
    return [
        Case("int64 population", lambda: ((population(XC, 40),), {})),
        Case("float NaN and -0.0, XOVR by keyword", lambda: ((signed_nan(XC, 40),), {"XOVR": 1.0})),
        Case("byte-swapped int16 in Fortran order", lambda: ((population(XC, 40, ">i2", order="F"), None), {})),
        Case("odd rows, one column", lambda: ((population(7, 1), 1), {})),
        Case("list population", lambda: (([[0, 1]] * 4,), {}), RuntimeError),
        Case("XOVR out of range", lambda: ((population(10, 5), 1.5), {}), RuntimeError),
        Case("three positional arguments", lambda: ((population(10, 5), 0.5, n_fixed), {}), TypeError),
        Case("unexpected keyword", lambda: ((population(10, 5),), {"Npt": n_fixed}), TypeError),
    ]


def distance_cases():
    """Cases of igd, igdplus and gd (ObjV, refSet): both search paths, dtype conversions, each
    error."""
    return [
        Case("float64 sets, brute force", lambda: ((rows(300, 5), rows(200, 5)), {})),
        Case("int32 in Fortran order, the tree", lambda: ((rows(N, 2, "int32", order="F"), rows(700, 2)), {})),
        Case(
            "byte-swapped float32 and uint8, keywords",
            lambda: ((), {"ObjV": rows(N, 3, ">f4"), "refSet": rows(50, 3, "uint8")}),
        ),
        Case("nested lists", lambda: ((rows(20, 2).tolist(), rows(10, 2).tolist()), {})),
        Case("empty ObjV", lambda: ((rows(0, 3), rows(10, 3)), {})),
        Case("NaN in ObjV", lambda: ((rows(N, 3, nan=0.05), rows(10, 3)), {}), RuntimeError),
        Case("column counts differ", lambda: ((rows(10, 3), rows(10, 2)), {}), RuntimeError),
        Case("empty refSet", lambda: ((rows(10, 3), rows(0, 3)), {}), RuntimeError),
        Case("object refSet", lambda: ((rows(10, 3), np.zeros((3, 3), dtype=object)), {}), RuntimeError),
        Case("one-dimensional ObjV", lambda: ((np.arange(10.0), rows(3, 1)), {}), RuntimeError),
        Case("ragged list", lambda: (([[1.0], [1.0, 2.0]], rows(3, 1)), {}), RAGGED_ERROR),
        Case("one argument", lambda: ((rows(5, 2),), {}), TypeError),
    ]


CASES = {
    "paretocount": [
        Case("float64 with LegV and NaN rows", lambda: ((rows(N, 3, nan=0.05), ones(N)), {})),
        Case("int32 in Fortran order, no LegV", lambda: ((rows(N, 4, "int32", order="F"),), {})),
        Case(
            "byte-swapped float32, strided int8 LegV",
            lambda: ((rows(N, 3, ">f4"), np.ones((2 * N, 1), dtype=np.int8)[::2]), {}),
        ),
        Case(
            "complex with NaN rows (NumPy's comparisons)",
            lambda: ((rows(300, 3, "complex128", nan=0.1), ones(300)), {}),
            errstate={"invalid": "ignore"},
        ),
        Case(
            "complex with NaN rows, warning as error",
            lambda: ((rows(300, 3, "complex128", nan=0.1), ones(300)), {}),
            RuntimeWarning,
        ),
        Case("two objectives, keywords", lambda: ((), {"ObjV": rows(N, 2, nan=0.01), "LegV": None})),
        Case("one objective, object LegV", lambda: ((rows(50, 1), np.array([[1]] * 50, dtype=object)), {})),
        Case("array-like ObjV", lambda: ((S.ArrayLike(rows(50, 3), shape=(50, 3), dtype=np.dtype(float)),), {})),
        Case("empty population", lambda: ((np.zeros((0, 3)), ones(0)), {})),
        Case("object dtype", lambda: ((np.zeros((N, 2), dtype=object),), {}), RuntimeError),
        Case("LegV of two columns", lambda: ((rows(N, 3), np.ones((N, 2))), {}), RuntimeError),
        Case("one-dimensional LegV", lambda: ((rows(N, 3), np.ones(N)), {}), IndexError),
        Case("list ObjV", lambda: (([[1.0, 2.0]] * 10,), {}), AttributeError),
        Case("one-dimensional ObjV", lambda: ((np.arange(10.0),), {}), AxisError),
        Case("read-only LegV", lambda: ((rows(N, 3, nan=0.05), readonly(ones(N))), {}), ValueError),
        Case(
            "shape claiming more rows",
            lambda: ((S.ArrayLike(rows(50, 3), shape=(60, 3), dtype=np.dtype(float)),), {}),
            IndexError,
        ),
        Case(
            "shape entry a string", lambda: ((S.Attrs(shape=("ab", 3), dtype=np.dtype(float)), ones(3)), {}), TypeError
        ),
        Case("three positional arguments", lambda: ((rows(5, 2), None, None), {}), TypeError),
        Case("unexpected keyword", lambda: ((rows(5, 2),), {"alpha": 1}), TypeError),
    ],
    "multicross": [
        Case("int64 single-point", lambda: ((population(XC, 40),), {})),
        Case("surrogate shuffle, float NaN and -0.0", lambda: ((signed_nan(XC, 40), 1.0, 0, 1), {})),
        Case(
            "surrogate 3-point, byte-swapped float32 in Fortran order",
            lambda: ((population(XC, 40, ">f4", order="F"), 0.9, 3, 1), {}),
        ),
        Case("strided bool, 5 points", lambda: ((population(2 * XC, 40, "bool")[::2, ::-1], 1, 5), {})),
        Case("unaligned long double, shuffle", lambda: ((unaligned(population(200, 30, "longdouble")), 1.0, 0, 0), {})),
        Case(
            "complex surrogate, keywords",
            lambda: ((), {"OldChrom": population(200, 30, "complex128"), "XOVR": None, "Npt": 2, "SurrogateFlag": 1}),
        ),
        Case(
            "read-only uint8, NumPy scalar XOVR", lambda: ((readonly(population(XC, 40, "uint8")), np.float32(0.5)), {})
        ),
        Case("huge Npt: every gap", lambda: ((population(50, 20), 1.0, 2**70, 0), {})),
        Case("empty population", lambda: ((np.zeros((0, 5)),), {})),
        Case("no genes", lambda: ((np.zeros((6, 0)), 1.0, 0, 1), {})),
        Case("list OldChrom", lambda: (([[0, 1]] * 4,), {}), RuntimeError),
        Case("three dimensions", lambda: ((np.zeros((4, 2, 2)),), {}), RuntimeError),
        Case("object dtype", lambda: ((np.zeros((4, 2), dtype=object),), {}), RuntimeError),
        Case("subclass OldChrom", lambda: ((np.zeros((4, 2)).view(S.ArraySub),), {}), RuntimeError),
        Case("XOVR NaN", lambda: ((population(10, 5), float("nan")), {}), RuntimeError),
        Case("XOVR a string", lambda: ((population(10, 5), "0.5"), {}), RuntimeError),
        Case("XOVR a huge int", lambda: ((population(10, 5), 10**400), {}), RuntimeError),
        Case("Npt True", lambda: ((population(10, 5), 0.5, True), {}), RuntimeError),
        Case("Npt negative", lambda: ((population(10, 5), 0.5, -1), {}), RuntimeError),
        Case("SurrogateFlag 2", lambda: ((population(10, 5), 0.5, 1, 2), {}), RuntimeError),
        Case("five positional arguments", lambda: ((population(10, 5), 0.5, 1, 0, 0), {}), TypeError),
        Case("unexpected keyword", lambda: ((population(10, 5),), {"alpha": 1}), TypeError),
        Case("no arguments", lambda: ((), {}), TypeError),
    ],
    "tanglecross": crossover_cases(0),
    "twincross": crossover_cases(2),
    "unicross": crossover_cases(1),
    "locusvec": [
        Case("Lind", lambda: ((N,), {})),
        Case("Lind and an int base", lambda: ((N, 5), {})),
        Case("Lind and a base array", lambda: ((50, np.arange(50).reshape(1, 50)), {})),
        Case("int64 segment lengths, float bases", lambda: ((rows(1, 40, "int64"), rows(2, 40) + 0.5), {})),
        Case(
            "byte-swapped float lengths in Fortran order, int base",
            lambda: ((np.asarray(rows(2, 40, ">f8"), order="F"), 3), {}),
        ),
        Case(
            "strided uint8 lengths, unaligned int16 bases",
            lambda: ((rows(1, 80, "uint8")[:, ::2], unaligned(rows(1, 40, "int16"))), {}),
        ),
        Case("object segment lengths", lambda: ((rows(1, 20, "object"), rows(1, 20, "int32")), {})),
        Case(
            "array-like base",
            lambda: ((rows(1, 10), S.ArrayLike(rows(1, 10), shape=(1, 10), dtype=np.dtype(float))), {}),
        ),
        Case("complex base", lambda: ((rows(1, 10), rows(1, 10, "complex128")), {}), ComplexWarning),
        Case("NaN base", lambda: ((np.ones((1, 3)), np.array([[1.0, np.nan, 2.0]])), {}), CAST_WARNING),
        Case("no arguments", lambda: ((), {}), RuntimeError),
        Case("three arguments", lambda: ((3, 2, 2), {}), RuntimeError),
        Case("Lind a float", lambda: ((3.0,), {}), RuntimeError),
        Case("first a list", lambda: (([[1, 2]], 2), {}), RuntimeError),
        Case("dimensions disagree", lambda: ((rows(1, 5), rows(1, 4)), {}), RuntimeError),
        Case("NaN length", lambda: ((np.array([[1.0, np.nan]]), np.ones((1, 2))), {}), RuntimeError),
        Case("negative Lind", lambda: ((-3,), {}), ValueError),
        Case("one-dimensional lengths", lambda: ((np.ones(3), np.ones((1, 3))), {}), IndexError),
        Case("list base", lambda: ((np.ones((1, 2)), [[2, 2]]), {}), AttributeError),
        Case("infinite length", lambda: ((np.array([[np.inf]]), np.ones((1, 1))), {}), OverflowError),
        Case("keyword", lambda: ((3,), {"Base": 2}), TypeError),
    ],
    # ---- backfill, permcross, stepjolt ----
    # (no argument is a small int: the interpreter shares those, and their counts move with
    # it, the warm-up loop's variable ending on 2 among them)
    "backfill": [
        Case(
            "uniform, with objectives and feasibility",
            lambda: (
                (rows(N, 4), rows(N, 4, seed=1), 1, 0, 1, None, None, rows(N, 2), rows(N, 2, seed=2), ones(N), ones(N)),
                {},
            ),
        ),
        Case(
            "fitness mode, 400 blocks, half inserted",
            lambda: ((rows(N, 3), rows(N, 3, seed=1), 400, 1, 0.5, rows(N, 1, seed=3), rows(N, 1, seed=4)), {}),
        ),
        Case(
            "int32 receiving float rows (NumPy's assignment)",
            lambda: ((rows(N, 3, "int32"), rows(N // 2, 3, seed=1)), {}),
        ),
        Case(
            "byte-swapped Fortran parents, strided offspring",
            lambda: (
                (rows(N, 3, ">f8", order="F"), rows(2 * N, 3, seed=1)[::2]),
                {"ObjVCh": rows(N, 1), "ObjVSel": rows(N, 1)},
            ),
        ),
        Case(
            "one-column offspring, flat feasibility",
            lambda: (
                (rows(N, 3), rows(N, 1, seed=1)),
                {"ObjVCh": rows(N, 2), "ObjVSel": rows(N, 2), "LegVCh": np.ones(N), "LegVSel": np.zeros(N)},
            ),
        ),
        Case("INSR 0", lambda: ((rows(N, 3), rows(N, 3)), {"INSR": 0})),
        Case("no offspring", lambda: ((rows(N, 3), np.zeros((0, 3))), {})),
        Case("SUBPOP a float", lambda: ((rows(N, 3), rows(N, 3)), {"SUBPOP": 1.0}), RuntimeError),
        Case("Select 3", lambda: ((rows(N, 3), rows(N, 3)), {"Select": 3}), RuntimeError),
        Case("SUBPOP a string", lambda: ((rows(N, 3), rows(N, 3)), {"SUBPOP": "a"}), TypeError),
        Case("columns disagree (NumPy's error)", lambda: ((rows(N, 3), rows(N, 2)), {}), ValueError),
        Case("read-only parents", lambda: ((readonly(rows(N, 3)), rows(N, 3)), {}), ValueError),
        Case("list parents", lambda: (([[1.0, 2.0]] * 10, rows(10, 2)), {}), AttributeError),
        Case(
            "offspring claiming 10**30 rows",
            lambda: ((rows(4, 2), S.ArrayLike(rows(4, 2), shape=(10**30, 2), dtype=np.dtype(float))), {}),
            RuntimeError,
        ),
        Case("unexpected keyword", lambda: ((rows(5, 2), rows(5, 2)), {"alpha": 1}), TypeError),
    ],
    "permcross": [
        Case("permutations of 1..20, int64", lambda: ((permutations(N, 20),), {})),
        Case("permutations in float64, XOVR 1", lambda: ((permutations(N, 20, "float64"), 1), {})),
        Case("byte-swapped int32 in Fortran order", lambda: ((permutations(N, 20, ">i4", order="F"),), {"XOVR": None})),
        Case("codes far apart (hashed)", lambda: ((permutations(N, 20) * 2**40,), {})),
        Case("array-like", lambda: ((S.ArrayLike(permutations(50, 10), shape=(50, 10), dtype=np.dtype(int)),), {})),
        Case("one row", lambda: ((permutations(1, 10),), {})),
        Case("no genes", lambda: ((np.zeros((N, 0)),), {})),
        Case("a repeated code", lambda: ((np.ones((N, 5)),), {}), ValueError),
        Case("NaN code", lambda: ((np.full((N, 5), np.nan),), {}), ValueError),
        Case("XOVR 5", lambda: ((permutations(N, 20), 5.0), {}), RuntimeError),
        Case("XOVR a string", lambda: ((permutations(N, 20), "x"), {}), TypeError),
        Case("object genes", lambda: ((permutations(N, 20).astype(object),), {}), TypeError),
        Case("three dimensions", lambda: ((np.ones((N, 2, 2)),), {}), ValueError),
        Case("list", lambda: (([[1, 2], [2, 1]],), {}), AttributeError),
        Case("three positional arguments", lambda: ((permutations(5, 3), 0.5, 1), {}), TypeError),
    ],
    "stepjolt": [
        Case("int64 genes in bounds", lambda: ((genes(N, 30), bounds(30)), {})),
        Case("float64 genes, Pm 0.5", lambda: ((genes(N, 30, "float64"), bounds(30), 0.5), {})),
        Case(
            "byte-swapped int16 genes, Fortran bounds",
            lambda: ((genes(N, 30, ">i2", order="F"), np.asfortranarray(bounds(30))), {}),
        ),
        Case("huge bounds (NumPy's steps)", lambda: ((genes(N, 30) + 2**62, bounds(30) + 2**62, 0.5, None, None), {})),
        Case(
            "NaN genes, warning ignored",
            lambda: ((np.full((300, 4), np.nan), bounds(4)), {}),
            None,
            {"invalid": "ignore"},
        ),
        Case("NaN genes, warning as error", lambda: ((np.full((300, 4), np.nan), bounds(4)), {}), CAST_WARNING),
        Case("complex genes (NumPy's remainder)", lambda: ((genes(300, 4).astype(complex), bounds(4)), {}), TypeError),
        Case("FieldDR a list", lambda: ((genes(N, 3), bounds(3).tolist()), {}), RuntimeError),
        Case("Pm 5", lambda: ((genes(N, 3), bounds(3), 5.0), {}), RuntimeError),
        Case("Pm a string", lambda: ((genes(N, 3), bounds(3), "x"), {}), ValueError),
        Case("FieldDR of 3 rows", lambda: ((genes(N, 3), np.zeros((3, 3))), {}), RuntimeError),
        Case("columns disagree", lambda: ((genes(N, 3), bounds(4)), {}), RuntimeError),
        Case("list genes", lambda: (([[1, 2]] * 10, bounds(2)), {}), AttributeError),
        Case("six positional arguments", lambda: ((genes(5, 2), bounds(2), 0.1, None, None, None), {}), TypeError),
    ],
    "paretosweep": [
        Case("float64 with LegV and NaN rows", lambda: ((rows(N, 3, nan=0.05), ones(N)), {})),
        Case("two objectives, int64, no LegV", lambda: ((rows(N, 2, "int64"),), {})),
        Case("five objectives in Fortran order", lambda: ((rows(N, 5, order="F"),), {})),
        Case(
            "byte-swapped float32, strided int8 LegV",
            lambda: ((rows(N, 3, ">f4"), np.ones((2 * N, 1), dtype=np.int8)[::2]), {}),
        ),
        Case("complex, keywords", lambda: ((), {"ObjV": rows(300, 3, "complex128"), "LegV": ones(300)})),
        Case("array-like ObjV", lambda: ((S.ArrayLike(rows(50, 3), shape=(50, 3), dtype=np.dtype(float)),), {})),
        Case("empty population", lambda: ((np.zeros((0, 3)), ones(0)), {})),
        Case("object dtype", lambda: ((np.zeros((N, 2), dtype=object),), {}), RuntimeError),
        Case("LegV a matrix", lambda: ((rows(N, 3), np.matrix(ones(N))), {}), RuntimeError),
        Case("one-dimensional LegV", lambda: ((rows(N, 3), np.ones(N)), {}), IndexError),
        Case("read-only LegV", lambda: ((rows(N, 3, nan=0.05), readonly(ones(N))), {}), ValueError),
        Case("one-dimensional ObjV", lambda: ((np.arange(10.0),), {}), AxisError),
        Case(
            "odd shape entry with LegV",
            lambda: ((S.Attrs(shape=("ab", 3), dtype=np.dtype(float)), ones(3)), {}),
            RuntimeError,
        ),
        Case("unexpected keyword", lambda: ((rows(5, 2),), {"alpha": 1}), TypeError),
    ],
    "paretolayers": [
        Case("float64, all levels, LegV with NaN rows", lambda: ((rows(N, 3, nan=0.05), N + 1, ones(N)), {})),
        Case("two objectives, default needLevel", lambda: ((rows(N, 2, "int32"),), {})),
        Case("four objectives, needLevel 3, Fortran order", lambda: ((rows(N, 4, order="F"), 3), {})),
        Case("needLevel 0", lambda: ((rows(N, 3), 0), {})),
        Case(
            "needLevel a NumPy integer, keywords", lambda: ((), {"ObjV": rows(N, 3, "<u2"), "needLevel": np.int64(4)})
        ),
        Case("byte-swapped long double", lambda: ((rows(300, 3, ">f8").astype(np.longdouble),), {})),
        Case("empty population", lambda: ((np.zeros((0, 3)), 300, ones(0)), {})),
        Case("needLevel a float", lambda: ((rows(N, 3), 2.0), {}), TypeError),
        Case("needLevel a string", lambda: ((rows(N, 3), "3"), {}), TypeError),
        Case("object dtype", lambda: ((np.zeros((N, 2), dtype=object),), {}), RuntimeError),
        Case("LegV of two columns", lambda: ((rows(N, 3), None, np.ones((N, 2))), {}), RuntimeError),
        Case("one-dimensional ObjV", lambda: ((np.arange(10.0),), {}), AxisError),
        Case("four positional arguments", lambda: ((rows(5, 2), None, None, None), {}), TypeError),
    ],
    "archivemerge": [
        Case("population into an archive, LegV", lambda: merge_args(N // 4, N, 3, legv=True)),
        Case(
            "frontIdx of int32, float32 FitnV", lambda: merge_args(N // 4, N // 2, 2, front="int32", fitness="float32")
        ),
        Case("uint64 frontIdx with repeats", lambda: merge_args(300, 300, 4, front="uint64")),
        Case("empty archive, keywords", lambda: merge_args(300, 0, 3, keywords=True)),
        Case("empty population", lambda: merge_args(0, 300, 3, legv=True)),
        Case(
            "complex objectives with NaN (NumPy's path)",
            lambda: merge_args(50, 50, 2, dtype="complex128", nan=True),
            errstate={"invalid": "ignore"},
        ),
        Case(
            "mixed int64 and uint64 objectives", lambda: merge_args(300, 300, 3, dtype="int64", archive_dtype="uint64")
        ),
        Case("integer FitnV", lambda: merge_args(50, 300, 3, fitness="int64"), CASTING_ERROR),
        Case("read-only FitnV", lambda: merge_args(50, 300, 3, readonly_fitness=True), ValueError),
        Case("column counts differ", lambda: merge_args(50, 50, 3, archive_m=2), RuntimeError),
        Case("frontIdx a list", lambda: merge_args(50, 50, 3, front="list"), RuntimeError),
        Case("frontIdx out of range", lambda: merge_args(50, 50, 3, front="out"), IndexError),
        Case("LegV one-dimensional", lambda: merge_args(50, 50, 3, legv="flat"), IndexError),
        Case("list Phen", lambda: (([[1.0]] * 3, rows(3, 2), ones(3), rows(2, 1), rows(2, 2)), {}), AttributeError),
        Case("too few arguments", lambda: ((rows(3, 1), rows(3, 2)), {}), TypeError),
    ],
    "archivethin": [
        Case(
            "float64 archive cut to half",
            lambda: ((rows(N, 1), rows(N, 3) + np.linspace(0, 0.5, N)[:, None], N // 2), {}),
        ),
        Case(
            "int8 objectives with ties, Fortran order", lambda: ((rows(N, 2), rows(N, 3, "int8", order="F"), 100), {})
        ),
        Case("float16 and uint64 columns", lambda: ((rows(300, 2), rows(300, 2, "float16"), np.int64(50)), {})),
        Case(
            "byte-swapped float32, keywords",
            lambda: ((), {"NDSet": rows(N, 2), "NDSetObjV": rows(N, 3, ">f4"), "NUM": 700}),
        ),
        Case(
            "array-like objectives (NumPy's path)",
            lambda: (
                (rows(300, 1), S.ArrayLike(rows(300, 2, "int16"), shape=(300, 2), dtype=np.dtype("int16")), 30),
                {},
            ),
        ),
        Case("nothing to thin", lambda: ((rows(N, 2), rows(N, 3), N), {})),
        Case("NUM None", lambda: ((rows(N, 2), rows(N, 3)), {})),
        Case("NUM zero", lambda: ((rows(N, 2), rows(N, 3), 0), {}), RuntimeError),
        Case("NUM a fraction", lambda: ((rows(N, 2), rows(N, 3), 2.5), {}), TypeError),
        Case("boolean objectives", lambda: ((rows(N, 2), rows(N, 3).astype(bool), 1000), {}), TypeError),
        Case("fewer NDSet rows", lambda: ((rows(400, 2), rows(N, 3), 300), {}), IndexError),
        Case("list NDSetObjV", lambda: ((rows(N, 2), [[1.0, 2.0]] * N, 500), {}), AttributeError),
        Case("unexpected keyword", lambda: ((rows(5, 2), rows(5, 2)), {"alpha": 1}), TypeError),
    ],
    "igd": distance_cases(),
    "igdplus": distance_cases(),
    "gd": distance_cases(),
    "spacing": [
        Case("float64, brute force", lambda: ((rows(300, 6),), {})),
        Case("int16 in Fortran order, the tree", lambda: ((rows(N, 3, "int16", order="F"),), {})),
        Case("byte-swapped float32, keyword", lambda: ((), {"ObjV": rows(N, 2, ">f4")})),
        Case("one row", lambda: ((rows(1, 3),), {})),
        Case("infinity", lambda: ((np.array([[1.0, np.inf]]),), {}), RuntimeError),
        Case("three dimensions", lambda: ((np.zeros((2, 2, 2)),), {}), RuntimeError),
        Case("two arguments", lambda: ((rows(5, 2), rows(5, 2)), {}), TypeError),
    ],
    "crowdspan": [
        Case("float64 objectives with ties, whole set", lambda: ((rows(N, 3),), {})),
        Case(
            "levels of paretolayers' form, ties asked of argsort",
            lambda: ((rows(N, 3), (np.arange(N) % 7).astype(float)[:, None]), {}),
        ),
        Case(
            "byte-swapped int16 in Fortran order, int8 vector levels",
            lambda: ((rows(N, 2, ">i2", order="F"), (np.arange(N) % 3).astype(np.int8)), {}),
        ),
        Case("distinct values, keywords", lambda: ((), {"ObjV": np.random.RandomState(1).rand(N, 4), "levels": None})),
        Case("NaN objectives", lambda: ((rows(N, 3, nan=0.05),), {}), RuntimeError),
        Case("levels too short", lambda: ((rows(N, 3), np.ones(N - 1)), {}), RuntimeError),
        Case("fractional levels", lambda: ((rows(N, 3), np.full(N, 0.5)), {}), RuntimeError),
        Case("list ObjV", lambda: (([[1.0, 2.0]] * 5,), {}), RuntimeError),
        Case("unexpected keyword", lambda: ((rows(5, 2),), {"alpha": 1}), TypeError),
    ],
}


def real_population(n, m, dtype="float64", order="C"):
    """n x m genes inside REAL_FIELD(m): [-1, 2] in every column."""
    X = -1 + 3 * np.random.RandomState(0).rand(n, m)
    return np.asarray(X.astype(dtype), order=order)


def real_field(m):
    return np.array([[-1.0] * m, [2.0] * m])


def real_variation_cases(name, chrom="OldChrom"):
    """Cases shared by sbxcross, polyjolt, gaussjolt and diffcross."""
    p = {"sbxcross": "XOVR", "polyjolt": "Pm", "gaussjolt": "Pm", "diffcross": "CR"}[name]
    return [
        Case("float64, every gene changing", lambda: ((real_population(N, 30), real_field(30), 1.0), {})),
        Case(
            "byte-swapped float32 in Fortran order, integer variables",
            lambda: ((real_population(N, 30, ">f4", order="F"), real_field(30)), {"varTypes": [0, 1] * 15}),
        ),
        Case(
            "int16 genes, strided int8 FieldDR",
            lambda: (
                (real_population(N, 8, "int16"), np.zeros((2, 16), np.int8)[:, ::2] + np.array([[-1], [2]], np.int8)),
                {},
            ),
        ),
        Case(
            "keywords, varTypes an array",
            lambda: ((), {chrom: real_population(N, 5), "FieldDR": real_field(5), "varTypes": np.ones(5)}),
        ),
        Case("list population", lambda: ((real_population(10, 3).tolist(), real_field(3)), {}), RuntimeError),
        Case("FieldDR disagrees", lambda: ((real_population(N, 3), real_field(4)), {}), RuntimeError),
        Case(f"{p} out of range", lambda: ((real_population(N, 3), real_field(3)), {p: 5.0}), RuntimeError),
        Case(f"{p} a word", lambda: ((real_population(N, 3), real_field(3)), {p: "x"}), ValueError),
        Case(
            "varTypes of words", lambda: ((real_population(N, 3), real_field(3)), {"varTypes": ["a"] * 3}), RuntimeError
        ),
        Case("gene outside", lambda: ((real_population(N, 3) + 10, real_field(3)), {}), RuntimeError),
        Case(
            "six positional arguments",
            lambda: ((real_population(5, 2), real_field(2), 0.5, 1, None, None), {}),
            TypeError,
        ),
    ]


CASES.update(
    {
        name: real_variation_cases(name, "Chrom" if name == "diffcross" else "OldChrom")
        for name in ("sbxcross", "polyjolt", "gaussjolt", "diffcross")
    }
)


def fitness(n, dtype="float64", seed=0, order="C"):
    """An n x 1 column of positive fitness with ties."""
    return np.asarray(np.random.RandomState(seed).randint(1, 20, (n, 1)).astype(dtype), order=order)


def field(m, dtype="float64"):
    """A FieldDR of m variables with integer and fractional bounds."""
    lb = np.arange(m) % 5 - 2.5
    return np.array([lb, lb + 1 + np.arange(m) % 7]).astype(dtype)


CASES.update(
    {
        "rangespec": [
            Case(
                "float64 rows, open bounds, integers",
                lambda: ((field(30)[:1], field(30)[1:], np.zeros(30), np.ones(30), np.arange(30) % 2), {}),
            ),
            Case("int16 lists and scalars", lambda: (([1, 2, 3], np.array([5, 6, 7], dtype=np.int16), 0, None, 1), {})),
            Case(
                "byte-swapped float64, keywords",
                lambda: ((), {"lb": np.zeros(10, ">f8"), "ub": np.ones(10, ">f8"), "varTypes": None}),
            ),
            Case("lengths disagree", lambda: (([0, 0], [1, 1, 1]), {}), RuntimeError),
            Case("empty range", lambda: (([0.5], [0.7], None, None, [1]), {}), RuntimeError),
            Case("lb of objects", lambda: ((np.array([None]), [1]), {}), RuntimeError),
            Case("unexpected keyword", lambda: (([0], [1]), {"alpha": 1}), TypeError),
        ],
        "popmake": [
            Case("real and integer genes", lambda: (("real", N, field(30), np.arange(30) % 2), {})),
            Case(
                "real genes from an int32 Fortran FieldDR",
                lambda: (("real", N, np.asfortranarray(field(30, "int32"))), {}),
            ),
            Case("discrete genes", lambda: (("discrete", N, np.array([[2, 3, 4] * 10])), {})),
            Case("permutations", lambda: (("perm", N, 30), {})),
            Case("unknown encoding", lambda: (("binary", N, 30), {}), RuntimeError),
            Case("no integer in range", lambda: (("real", N, np.array([[0.2], [0.8]]), 1), {}), RuntimeError),
            Case("Nind a float", lambda: (("perm", 3.0, 4), {}), RuntimeError),
            Case("too few arguments", lambda: (("perm", 3), {}), TypeError),
        ],
        "digitdecode": [
            Case("binary segments", lambda: ((np.random.RandomState(0).randint(0, 2, (N, 30)), 10, field(3)), {})),
            Case(
                "Gray int8 Fortran, per-segment lengths",
                lambda: (
                    (
                        np.asfortranarray(np.random.RandomState(1).randint(0, 2, (N, 30)).astype(np.int8)),
                        np.array([[5, 10, 15]]),
                        field(3),
                        None,
                        True,
                    ),
                    {},
                ),
            ),
            Case(
                "base 3 float32 genes",
                lambda: ((np.random.RandomState(2).randint(0, 3, (N, 30)).astype(np.float32), 10, field(3), 3), {}),
            ),
            Case("gene out of range", lambda: ((np.full((N, 4), 2), 2, field(2)), {}), RuntimeError),
            Case("Gray with base 3", lambda: ((np.zeros((N, 4)), 2, field(2), 3, True), {}), RuntimeError),
            Case("Gray an array", lambda: ((np.zeros((N, 4)), 2, field(2), None, np.ones(2)), {}), ValueError),
        ],
        "tourselect": [
            Case("float64 column, binary", lambda: ((fitness(N), N), {})),
            Case("int8 1-d, size 5", lambda: ((fitness(N, "int8")[:, 0], N, 5), {})),
            Case(
                "byte-swapped float32, keywords",
                lambda: ((), {"FitnV": fitness(N, ">f4"), "NSel": 300, "TourSize": np.int64(3)}),
            ),
            Case("list fitness", lambda: (([1.0, 3.0, 2.0] * 10, 50), {})),
            Case("NaN fitness", lambda: ((np.array([[1.0], [np.nan]]), 4), {}), RuntimeError),
            Case("TourSize 0", lambda: ((fitness(10), 4, 0), {}), RuntimeError),
            Case("too many arguments", lambda: ((fitness(10), 4, 2, 1), {}), TypeError),
        ],
        "wheelselect": [
            Case("float64 column", lambda: ((fitness(N), N), {})),
            Case("uint16 strided 1-d", lambda: ((fitness(2 * N, "uint16")[::2, 0], N), {})),
            Case("negative fitness", lambda: ((np.array([1.0, -1.0]), 4), {}), RuntimeError),
            Case("all zero", lambda: ((np.zeros((N, 1)), 4), {}), RuntimeError),
            Case("unexpected keyword", lambda: ((fitness(10), 4), {"TourSize": 2}), TypeError),
        ],
        "spanselect": [
            Case("float64 column", lambda: ((fitness(N), N), {})),
            Case(
                "int64 Fortran column, keywords", lambda: ((), {"FitnV": fitness(N, "int64", order="F"), "NSel": 3 * N})
            ),
            Case("NSel a bool", lambda: ((fitness(N), True), {}), RuntimeError),
            Case("infinite fitness", lambda: ((np.array([1.0, np.inf]), 4), {}), RuntimeError),
        ],
    }
)


def indicator_cases():
    """Cases of hypervolume and hvcontrib (ObjV, refPoint): every sweep, dtype conversions,
    each error."""
    return [
        Case("two objectives, float64", lambda: ((rows(N, 2) / 30, [1.0, 1.0]), {})),
        Case(
            "three objectives, Fortran int32, array refPoint",
            lambda: ((rows(N, 3, "int32", order="F"), np.full(3, 25)), {}),
        ),
        Case("four objectives, byte-swapped float32", lambda: ((rows(300, 4, ">f4"), (20.0,) * 4), {})),
        Case(
            "five objectives, keywords, 1 x M refPoint",
            lambda: ((), {"ObjV": rows(60, 5), "refPoint": np.full((1, 5), 20.0)}),
        ),
        Case("one objective, long double", lambda: ((rows(N, 1, "longdouble"), [10]), {})),
        Case("empty set", lambda: ((np.zeros((0, 3)), [1, 1, 1]), {})),
        Case("list ObjV", lambda: ((rows(50, 2).tolist(), [10, 10]), {})),
        Case("object ObjV", lambda: ((np.zeros((N, 2), dtype=object), [1, 1]), {}), RuntimeError),
        Case("one-dimensional ObjV", lambda: ((np.zeros(N), [1]), {}), RuntimeError),
        Case("refPoint too long", lambda: ((rows(N, 2), [1, 1, 1]), {}), RuntimeError),
        Case("refPoint a string", lambda: ((rows(N, 2), "ab"), {}), RuntimeError),
        Case("NaN in ObjV", lambda: ((rows(N, 3, nan=0.01), [40, 40, 40]), {}), RuntimeError),
        Case("infinite refPoint", lambda: ((rows(N, 3), [np.inf, 1, 1]), {}), RuntimeError),
        Case("three positional arguments", lambda: ((rows(5, 2), [1, 1], None), {}), TypeError),
        Case("missing refPoint", lambda: ((rows(5, 2),), {}), TypeError),
    ]


CASES["hypervolume"] = indicator_cases()
CASES["hvcontrib"] = indicator_cases()

ALL = [(name, case) for name, cases in CASES.items() for case in cases]


TOP_LEVEL = ("multicross",)  # operators published by a module of their own name, not under evolab


def operator(name):
    module = importlib.import_module(name if name in TOP_LEVEL else "evolab." + name)
    return module, getattr(module, name)


def call(fn, case, args, kwargs):
    raises = case.raises
    try:
        with np.errstate(**(case.errstate or {})):
            result = fn(*args, **kwargs)
    except Exception as e:  # noqa: BLE001 - compared below
        if raises is None or type(e) is not raises:
            raise
        return None
    assert raises is None, f"expected {raises.__name__}"
    return result


def watched(module, args, kwargs):
    """Objects whose reference counts a call must leave as they were."""
    objs = list(args) + list(kwargs.values()) + list(kwargs)
    objs += [v for k, v in vars(module).items() if k not in ("__spec__", "__loader__")]
    objs += [True, False, 0, 1, np.ndarray, np.float64, RuntimeError, TypeError]
    return [o for o in objs if o is not None]  # None is too busy to count


def refcounts(objs):
    """The counts, kept in an int64 array: a list would hold a count such as 2 or 5 as the very
    small int object that may be among `objs`, and so change that object's count itself."""
    counts = np.zeros(len(objs), dtype=np.int64)
    for i, o in enumerate(objs):
        counts[i] = sys.getrefcount(o)
    return counts


def repeat(times, fn, case, args, kwargs):
    """`times` calls; the loop counter stays here (a local `_` left at 2 would hold a small int
    that may be watched)."""
    for _ in range(times):
        call(fn, case, args, kwargs)


def test_every_module_is_in_the_table():
    from evolab._modules import MODULES, TOPLEVEL_MODULES

    assert set(MODULES) | set(TOPLEVEL_MODULES) <= set(CASES)


@pytest.mark.parametrize("name, case", ALL, ids=[f"{n}: {c.label}" for n, c in ALL])
def test_reference_counts_do_not_grow(name, case):
    module, fn = operator(name)
    args, kwargs = case.make()
    repeat(3, fn, case, args, kwargs)  # warm-up: caches of NumPy and of the interpreter
    objs = watched(module, args, kwargs)
    # A leak shows in every round. Another thread (pytest-xdist's link to its controller) may
    # take or drop a reference to a shared object such as True during one round, so a change
    # must repeat in all three rounds to count.
    for _round in range(3):
        gc.collect()
        before = refcounts(objs)
        repeat(200, fn, case, args, kwargs)
        gc.collect()
        after = refcounts(objs)
        grown = [(repr(o)[:60], int(b), int(a)) for o, b, a in zip(objs, before, after) if a != b]
        if not grown:
            break
    assert not grown, f"reference counts changed (object, before, after): {grown}"


def leaves(x):
    if isinstance(x, (list, tuple)):
        for y in x:
            yield from leaves(y)
    else:
        yield x


@pytest.mark.parametrize(
    "name, case",
    [(n, c) for n, c in ALL if c.raises is None],
    ids=[f"{n}: {c.label}" for n, c in ALL if c.raises is None],
)
def test_results_are_freed_with_the_caller_reference(name, case):
    _, fn = operator(name)
    args, kwargs = case.make()
    arguments = [id(a) for a in list(args) + list(kwargs.values())]
    result = call(fn, case, args, kwargs)
    if isinstance(result, list):
        assert sys.getrefcount(result) == 2  # `result` and getrefcount's own argument
    refs = [weakref.ref(r) for r in leaves(result) if isinstance(r, np.ndarray) and id(r) not in arguments]
    del result
    gc.collect()
    assert all(r() is None for r in refs), "a result array outlived the result"


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class MallInfo2(ctypes.Structure):
    _fields_ = [
        (f, ctypes.c_size_t)
        for f in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


def heap_in_use():
    """Bytes that malloc has handed out and not got back (glibc), or None elsewhere. C++ `new`
    and NumPy's array data come from here; Python's small objects from its own arenas."""
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except (AttributeError, OSError):
        return None
    mallinfo2.restype = MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


def under_address_sanitizer():
    """ASan keeps freed memory in quarantine, so the resident size grows without a leak."""
    try:
        with open("/proc/self/maps") as f:
            return "libasan" in f.read()
    except OSError:
        return False


@pytest.mark.parametrize("name", sorted(CASES))
def test_memory_does_not_grow(name):
    _, fn = operator(name)
    calls = [(case, case.make()) for case in CASES[name]]

    def round_():
        for case, (args, kwargs) in calls:
            call(fn, case, args, kwargs)

    # The interpreter's free lists and NumPy's caches (of array shapes, of small buffers) keep
    # blocks for reuse, and take several thousand calls to settle. Windows of about 1000
    # calls are run until two in a row grow by less than 4 bytes a call, both in the memory
    # that Python traces and in malloc's heap; a leak of even one small object or C++ block
    # (16 bytes or more) a call never settles. (Under ASan the heap is ASan's: traced only.)
    per_window = max(1, 1000 // len(calls))
    limit = 4 * per_window * len(calls)
    heap = None if under_address_sanitizer() else heap_in_use
    growth = []
    tracemalloc.start()
    try:
        while len(growth) < 40 and not (len(growth) >= 2 and max(max(g) for g in growth[-2:]) < limit):
            gc.collect()
            before = tracemalloc.get_traced_memory()[0], heap() if heap else 0
            for _ in range(per_window):
                round_()
            gc.collect()
            after = tracemalloc.get_traced_memory()[0], heap() if heap else 0
            growth.append((after[0] - before[0], after[1] - before[1]))
    finally:
        tracemalloc.stop()
    assert max(max(g) for g in growth[-2:]) < limit, (
        f"memory kept growing: (traced, heap) bytes by window of {per_window * len(calls)} calls: {growth}"
    )

    if not sys.platform.startswith("linux") or under_address_sanitizer():
        return
    gc.collect()
    rss_before = resident_bytes()
    for _ in range(2 * per_window):
        round_()
    gc.collect()
    rss_growth = resident_bytes() - rss_before
    # Leaking one result column (16 kB) per call would add over 30 MiB here.
    assert rss_growth < 16 * 2**20, f"resident memory grew by {rss_growth / 2**20:.1f} MiB"
