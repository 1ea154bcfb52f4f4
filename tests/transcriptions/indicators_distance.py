"""Plain NumPy transcriptions of the distance indicators igd, igdplus, gd and spacing.

Every value is converted to float64 first; the distance of a pair is its per-coordinate terms
added in column order; the nearest distance is the smallest over the other set; means and the
spacing's sums are correctly rounded (math.fsum), so they do not depend on the order of rows.
Chosen behaviours: an empty ObjV gives inf for igd, igdplus and gd (refSet must have a row);
spacing of fewer than two rows is 0.0; sums beyond the float64 range are inf.
"""

import math

import numpy as np


def _messages(who, name):
    return {
        "kind": f"error in {who}: {name} must hold real numbers (a bool, integer or floating dtype). "
        f"({name}的元素必须是实数(布尔、整数或浮点类型)。)",
        "ndim": f"error in {who}: {name} must be a two-dimensional array (one row per point). "
        f"({name}必须是二维数组(每行一个点)。)",
        "finite": f"error in {who}: {name} must not contain NaN or infinity. ({name}中不能有NaN或无穷大。)",
    }


def msg_columns(who):
    return (
        f"error in {who}: ObjV and refSet must have the same number of columns (objectives). "
        "(ObjV和refSet的列数(目标个数)必须相同。)"
    )


def msg_empty(who):
    return f"error in {who}: refSet must have at least one row. (refSet至少要有一行。)"


def _open(who, name, X):
    A = np.asarray(X)
    if A.dtype.kind not in "biuf":
        raise RuntimeError(_messages(who, name)["kind"])
    if A.ndim != 2:
        raise RuntimeError(_messages(who, name)["ndim"])
    return A


def _load(who, name, A):
    with np.errstate(over="ignore"):  # a long double beyond float64 becomes inf, refused below
        F = A.astype(np.float64)
    if not np.all(np.isfinite(F)):
        raise RuntimeError(_messages(who, name)["finite"])
    return F


def _pair(who, ObjV, refSet):
    A = _open(who, "ObjV", ObjV)
    R = _open(who, "refSet", refSet)
    if A.shape[1] != R.shape[1]:
        raise RuntimeError(msg_columns(who))
    if R.shape[0] == 0:
        raise RuntimeError(msg_empty(who))
    return _load(who, "ObjV", A), _load(who, "refSet", R)


def euclid(a, q):
    d = a - q
    return d * d


def plus(a, z):
    d = a - z
    d = np.where(d > 0, d, 0.0)
    return d * d


def manhattan(a, q):
    return np.abs(a - q)


def term_sums(P, q, term):
    """Each row's terms to q, added in column order."""
    if P.shape[1] == 0:
        return np.zeros(P.shape[0])
    with np.errstate(over="ignore"):
        s = term(P[:, 0], q[0])
        for j in range(1, P.shape[1]):
            s = s + term(P[:, j], q[j])
    return s


def nearest(P, Q, term):
    """For every row q of Q, the smallest term sum to a row of P (inf for an empty P)."""
    out = np.full(Q.shape[0], np.inf)
    if P.shape[0]:
        for k in range(Q.shape[0]):
            out[k] = term_sums(P, Q[k], term).min()
    return out


def fsum(values):
    """The correctly rounded sum; inf when the exact sum is beyond the float64 range."""
    try:
        return math.fsum(values)
    except OverflowError:
        return math.inf


def _mean_root(squared):
    return fsum(np.sqrt(squared)) / len(squared)


def igd(ObjV, refSet):
    A, R = _pair("igd", ObjV, refSet)
    if A.shape[0] == 0:
        return math.inf
    return _mean_root(nearest(A, R, euclid))


def igdplus(ObjV, refSet):
    A, R = _pair("igdplus", ObjV, refSet)
    if A.shape[0] == 0:
        return math.inf
    return _mean_root(nearest(A, R, plus))


def gd(ObjV, refSet):
    A, R = _pair("gd", ObjV, refSet)
    if A.shape[0] == 0:
        return math.inf
    return _mean_root(nearest(R, A, euclid))


def spacing(ObjV):
    A = _load("spacing", "ObjV", _open("spacing", "ObjV", ObjV))
    N = A.shape[0]
    if N < 2:
        return 0.0
    d = np.empty(N)
    for i in range(N):
        s = term_sums(A, A[i], manhattan)
        s[i] = np.inf
        d[i] = s.min()
    total = fsum(d)
    if not math.isfinite(total):
        return math.inf
    mean = total / N
    with np.errstate(over="ignore"):
        dev = (d - mean) * (d - mean)
    return math.sqrt(fsum(dev) / (N - 1))
