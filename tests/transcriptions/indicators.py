"""Plain transcriptions of the quality indicators, the oracle of the tests.

hypervolume and hvcontrib check their arguments in the operators' order with the operators'
messages, then compute exactly: the volume by inclusion-exclusion over every subset of the rows
inside the reference box, in rational arithmetic, rounded to float64 once at the end. Meant
for tiny sets (2^n subsets); where the operators' own arithmetic is exact (small dyadic values),
the two agree bit for bit.
"""

import itertools
from fractions import Fraction

import numpy as np


def _fail(name, english, chinese):
    raise RuntimeError(f"error in {name}: {english} ({chinese})")


def _is_real(a):
    return a.dtype.kind in "biuf"


def _overrides_numpy(a):
    """A masked array with masked entries, or a type with its own __array_ufunc__ or
    __array_function__: NumPy's operations on it differ from those on its memory."""
    if isinstance(a, np.ma.MaskedArray):
        return bool(np.any(a.mask))
    t = type(a)
    return (
        t.__array_ufunc__ is not np.ndarray.__array_ufunc__ or t.__array_function__ is not np.ndarray.__array_function__
    )


def _memory(a):
    """The numbers an argument holds: an ndarray (a subclass too) as the plain array of its
    memory, whatever its attributes say (refused when NumPy's operations on it would see other
    values); anything else through np.asarray."""
    if not isinstance(a, np.ndarray):
        return np.asarray(a)
    if type(a) is not np.ndarray and _overrides_numpy(a):
        raise TypeError(f"an argument of type {type(a).__name__} changes what NumPy's operations do on it")
    return a.view(np.ndarray)


def _arguments(name, ObjV, refPoint):
    """ObjV and refPoint as float64 after the checks, in the operators' order."""
    X = _memory(ObjV)
    if not _is_real(X):
        _fail(name, "The dtype of ObjV must be a real number type.", "ObjV的元素必须是实数类型。")
    if X.ndim != 2:
        _fail(name, "ObjV must be a two-dimensional array.", "ObjV必须是二维数组。")
    M = X.shape[1]
    if M < 1:
        _fail(name, "ObjV must have at least one column.", "ObjV至少要有一列。")
    if type(refPoint) in (list, tuple) and all(type(v) in (float, int) for v in refPoint):
        ref = np.array([float(v) for v in refPoint], dtype=np.float64)
    else:
        R = _memory(refPoint)
        if not _is_real(R) or not (R.ndim == 1 or (R.ndim == 2 and R.shape[0] == 1)):
            _fail(name, "refPoint must be a vector of real numbers.", "refPoint必须是由实数组成的向量。")
        ref = np.asarray(R, dtype=np.float64).reshape(-1)
    if len(ref) != M:
        _fail(
            name,
            "The length of refPoint must equal the number of columns of ObjV.",
            "refPoint的长度必须等于ObjV的列数。",
        )
    if np.any(np.isnan(ref)):
        _fail(name, "refPoint must not contain NaN.", "refPoint不能含有NaN。")
    if np.any(np.isinf(ref)):
        _fail(name, "refPoint must be finite.", "refPoint必须是有限值。")
    X = np.asarray(X, dtype=np.float64)
    if np.any(np.isnan(X)):
        _fail(name, "ObjV must not contain NaN.", "ObjV不能含有NaN。")
    if np.any(X == -np.inf):
        _fail(name, "ObjV must not contain -inf.", "ObjV不能含有负无穷。")
    return X, ref


def exact_volume(rows, ref):
    """The volume of the union of the boxes [row, ref), each row strictly inside, exactly."""
    rows = [[Fraction(float(v)) for v in row] for row in rows]
    ref = [Fraction(float(v)) for v in ref]
    total = Fraction(0)
    for k in range(1, len(rows) + 1):
        for subset in itertools.combinations(rows, k):
            corner = [max(col) for col in zip(*subset)]
            box = Fraction(1)
            for c, r in zip(corner, ref):
                box *= r - c
            total += box if k % 2 else -box
    return total


def _rounded(value):
    """A rational as the nearest float64, beyond the range as an infinity."""
    try:
        return float(value)
    except OverflowError:
        return float("inf") if value > 0 else float("-inf")


def _inside(X, ref):
    return np.all(X < ref, axis=1)


def hypervolume(ObjV, refPoint):
    X, ref = _arguments("hypervolume", ObjV, refPoint)
    return _rounded(exact_volume(X[_inside(X, ref)], ref))


def hvcontrib(ObjV, refPoint):
    X, ref = _arguments("hvcontrib", ObjV, refPoint)
    inside = _inside(X, ref)
    rows = X[inside]
    whole = exact_volume(rows, ref)
    out = np.zeros((X.shape[0], 1))
    for k, i in enumerate(np.nonzero(inside)[0]):
        out[i, 0] = _rounded(whole - exact_volume(np.delete(rows, k, axis=0), ref))
    return out
