"""Plain NumPy transcriptions of the real-valued variation operators (sbxcross, polyjolt,
gaussjolt, diffcross), the oracle of the tests.

Powers are the operators' own (transcriptions/power.py), the same bits on every processor.
"""

import math

import numpy as np

from .power import power


def texts(name, chrom="OldChrom", chrom_zh="旧种群OldChrom"):
    e = f"error in {name}: "
    return {
        "chrom": e
        + f"{chrom} must be a two-dimensional array of real numbers. ({chrom_zh}必须是二维实数numpy array矩阵。)",
        "field": e + "FieldDR must be an array of 2 rows and one column per gene. "
        "(区域描述器FieldDR必须是2行、列数等于基因数的实数numpy array矩阵。)",
        "vartypes": e + "varTypes must hold one 0 or 1 per variable. (变量类型varTypes必须为每个变量给出0或1。)",
        "bounds": e
        + "FieldDR must hold finite bounds with lb <= ub. (区域描述器FieldDR的上下界必须是有限数且lb <= ub。)",
        "integers": e + "the range of an integer variable must hold an integer. (整数变量的取值范围内必须含有整数。)",
        "genes": e + f"{chrom} must hold genes within FieldDR. ({chrom_zh}的基因必须在区域描述器FieldDR的范围之内。)",
        "draw": e + "np.random.rand must return float64 values in [0, 1) of the shape asked for. "
        "(np.random.rand必须返回所要求形状的、取值在[0, 1)内的float64数组。)",
        "xovr": e + "XOVR must be in [0,1]. (交叉概率XOVR必须在[0, 1]之间。)",
        "pm": e + "Pm must be in [0,1]. (变异概率Pm必须在[0, 1]之间。)",
        "eta": e + "eta must be a finite number >= 0. (分布指数eta必须是大于等于0的有限数。)",
        "sigma": e + "Sigma must be a finite number >= 0. (标准差系数Sigma必须是大于等于0的有限数。)",
        "rows": e + "Chrom must have at least 4 rows. (种群Chrom至少要有4行。)",
        "F": e + "F must be in [0,2]. (缩放因子F必须在[0, 2]之间。)",
        "CR": e + "CR must be in [0,1]. (交叉概率CR必须在[0, 1]之间。)",
    }


MESSAGES = {
    "sbxcross": texts("sbxcross"),
    "polyjolt": texts("polyjolt"),
    "gaussjolt": texts("gaussjolt"),
    "diffcross": texts("diffcross", "Chrom", "种群Chrom"),
}
MESSAGES["gaussjolt"]["draw"] = (
    "error in gaussjolt: np.random.rand and np.random.standard_normal must return float64 arrays of the shape "
    "asked for, uniforms in [0, 1) and finite normals. "
    "(np.random.rand和np.random.standard_normal必须返回所要求形状的float64数组，均匀随机数在[0, 1)内，正态随机数为有限数。)"
)


def _real(a):
    return type(a) is np.ndarray and a.ndim == 2 and a.dtype.kind in "biuf"


def _shapes(Chrom, FieldDR, T):
    if not _real(Chrom):
        raise RuntimeError(T["chrom"])
    if not _real(FieldDR) or FieldDR.shape != (2, Chrom.shape[1]):
        raise RuntimeError(T["field"])
    return Chrom.shape


def _vartypes(varTypes, Nvar, T):
    if varTypes is None:
        return np.zeros(Nvar, dtype=bool)
    v = np.asarray(varTypes).reshape(-1)
    if v.dtype.kind not in "biuf" or v.shape[0] != Nvar:
        raise RuntimeError(T["vartypes"])
    v = v.astype(np.float64)
    if not np.all((v == 0) | (v == 1)):
        raise RuntimeError(T["vartypes"])
    return v == 1


def _bounds_and_genes(Chrom, FieldDR, isint, T):
    lb = FieldDR[0].astype(np.float64)
    ub = FieldDR[1].astype(np.float64)
    with np.errstate(all="ignore"):
        finite_range = np.isfinite(ub - lb)
    if not np.all((lb <= ub) & finite_range):
        raise RuntimeError(T["bounds"])
    ilb, iub = np.ceil(lb), np.floor(ub)
    if np.any(isint & (ilb > iub)):
        raise RuntimeError(T["integers"])
    X = Chrom.astype(np.float64)
    if not np.all((X >= lb) & (X <= ub)):
        raise RuntimeError(T["genes"])
    return X, lb, ub, ilb, iub


def _uniform(T, *shape):
    R = np.random.rand(*shape)
    if not (
        isinstance(R, np.ndarray)
        and R.dtype.kind == "f"
        and R.dtype.itemsize == 8
        and R.shape == shape
        and np.all((R >= 0) & (R < 1))
    ):
        raise RuntimeError(T["draw"])
    return R


def _normal(T, shape):
    Z = np.random.standard_normal(shape)
    if not (
        isinstance(Z, np.ndarray)
        and Z.dtype.kind == "f"
        and Z.dtype.itemsize == 8
        and Z.shape == shape
        and np.all(np.isfinite(Z))
    ):
        raise RuntimeError(T["draw"])
    return Z


def clip(v, lo, hi):
    return np.where(v < lo, lo, np.where(v > hi, hi, v))


def _round_integers(Y, isint, ilb, iub):
    Y[:, isint] = clip(np.rint(Y[:, isint]), ilb[isint], iub[isint])
    return Y


def _eta(eta, T):
    eta = float(eta)
    if not (eta >= 0) or not math.isfinite(eta):
        raise RuntimeError(T["eta"])
    return eta


def _probability(P, T, key):
    P = float(P)
    if not (0 <= P <= 1):
        raise RuntimeError(T[key])
    return P


def sbxcross(OldChrom, FieldDR, XOVR=0.9, eta=15, varTypes=None):
    T = MESSAGES["sbxcross"]
    N, Nvar = _shapes(OldChrom, FieldDR, T)
    XOVR = _probability(XOVR, T, "xovr")
    eta = _eta(eta, T)
    isint = _vartypes(varTypes, Nvar, T)
    X, lb, ub, ilb, iub = _bounds_and_genes(OldChrom, FieldDR, isint, T)
    P = N // 2
    R0 = _uniform(T, P)
    R = _uniform(T, P, Nvar)
    with np.errstate(all="ignore"):
        Y = X.copy()
        a, b = X[0 : 2 * P : 2], X[1 : 2 * P : 2]
        cross = (R0[:, None] < XOVR) & (R < 0.5) & (np.abs(a - b) > 1e-14)
        q4 = 4.0 * R[cross]
        exchange = q4 >= 1.0
        u = np.where(exchange, q4 - 1.0, q4)
        p1, p2 = a[cross], b[cross]
        first_smaller = p1 < p2
        y1, y2 = np.where(first_smaller, p1, p2), np.where(first_smaller, p2, p1)
        L, U = np.broadcast_to(lb, a.shape)[cross], np.broadcast_to(ub, a.shape)[cross]
        delta, s = y2 - y1, y1 + y2
        neg_power, inv_power = -(eta + 1.0), 1.0 / (eta + 1.0)

        B = np.empty(2 * len(u))
        B[0::2] = 1.0 + 2.0 * (y1 - L) / delta
        B[1::2] = 1.0 + 2.0 * (U - y2) / delta
        alpha = 2.0 - power(B, neg_power)
        u2 = np.repeat(u, 2)
        Q = power(np.where(u2 <= 1.0 / alpha, u2 * alpha, 1.0 / (2.0 - u2 * alpha)), inv_power)
        c1 = clip(0.5 * (s - Q[0::2] * delta), L, U)
        c2 = clip(0.5 * (s + Q[1::2] * delta), L, U)
        lower_to_first = first_smaller != exchange
        Ya, Yb = Y[0 : 2 * P : 2], Y[1 : 2 * P : 2]
        Ya[cross] = np.where(lower_to_first, c1, c2)
        Yb[cross] = np.where(lower_to_first, c2, c1)
    return _round_integers(Y, isint, ilb, iub)


def polyjolt(OldChrom, FieldDR, Pm=None, eta=20, varTypes=None):
    T = MESSAGES["polyjolt"]
    N, Nvar = _shapes(OldChrom, FieldDR, T)
    Pm = _probability((1.0 / Nvar if Nvar else 0.0) if Pm is None else Pm, T, "pm")
    eta = _eta(eta, T)
    isint = _vartypes(varTypes, Nvar, T)
    X, lb, ub, ilb, iub = _bounds_and_genes(OldChrom, FieldDR, isint, T)
    R = _uniform(T, N, Nvar)
    with np.errstate(all="ignore"):
        Y = X.copy()
        mut = (R < Pm) & (lb < ub)
        r = R[mut] / Pm
        x = X[mut]
        L, U = np.broadcast_to(lb, X.shape)[mut], np.broadcast_to(ub, X.shape)[mut]
        rng = U - L
        up_power, inv_power = eta + 1.0, 1.0 / (eta + 1.0)
        low = r <= 0.5
        P = power(np.where(low, 1.0 - (x - L) / rng, 1.0 - (U - x) / rng), up_power)
        Q = power(np.where(low, 2.0 * r + (1.0 - 2.0 * r) * P, 2.0 * (1.0 - r) + 2.0 * (r - 0.5) * P), inv_power)
        deltaq = np.where(low, Q - 1.0, 1.0 - Q)
        Y[mut] = clip(x + deltaq * rng, L, U)
    return _round_integers(Y, isint, ilb, iub)


def gaussjolt(OldChrom, FieldDR, Pm=None, Sigma=0.1, varTypes=None):
    T = MESSAGES["gaussjolt"]
    N, Nvar = _shapes(OldChrom, FieldDR, T)
    Pm = _probability((1.0 / Nvar if Nvar else 0.0) if Pm is None else Pm, T, "pm")
    Sigma = float(Sigma)
    if not (Sigma >= 0) or not math.isfinite(Sigma):
        raise RuntimeError(T["sigma"])
    isint = _vartypes(varTypes, Nvar, T)
    X, lb, ub, ilb, iub = _bounds_and_genes(OldChrom, FieldDR, isint, T)
    R = _uniform(T, N, Nvar)
    Z = _normal(T, (N, Nvar))
    with np.errstate(all="ignore"):
        y = X + Sigma * (ub - lb) * Z
        once = np.where(y < lb, lb + (lb - y), np.where(y > ub, ub - (y - ub), y))
        Y = np.where(R < Pm, clip(once, lb, ub), X)
    return _round_integers(Y, isint, ilb, iub)


def _pick(u, n):
    return np.floor(u * n).astype(np.int64) if n else np.zeros(u.shape, dtype=np.int64)


def diffcross(Chrom, FieldDR, F=0.5, CR=0.9, varTypes=None):
    T = MESSAGES["diffcross"]
    N, Nvar = _shapes(Chrom, FieldDR, T)
    if N < 4:
        raise RuntimeError(T["rows"])
    F = float(F)
    if not (0 <= F <= 2):
        raise RuntimeError(T["F"])
    CR = _probability(CR, T, "CR")
    isint = _vartypes(varTypes, Nvar, T)
    X, lb, ub, ilb, iub = _bounds_and_genes(Chrom, FieldDR, isint, T)
    R = _uniform(T, N, 4)
    C = _uniform(T, N, Nvar)
    i = np.arange(N)
    r1 = _pick(R[:, 0], N - 1)
    r1 += r1 >= i
    r2 = _pick(R[:, 1], N - 2)
    r2 += r2 >= np.minimum(i, r1)
    r2 += r2 >= np.maximum(i, r1)
    taken = np.sort(np.stack([i, r1, r2], axis=1), axis=1)
    r3 = _pick(R[:, 2], N - 3)
    for t in range(3):
        r3 += r3 >= taken[:, t]
    jrand = _pick(R[:, 3], Nvar)
    take = (C < CR) | (np.arange(Nvar)[None, :] == jrand[:, None])
    with np.errstate(all="ignore"):
        V = X[r1] + F * (X[r2] - X[r3])
        V = np.where(V < lb, 0.5 * (lb + X), np.where(V > ub, 0.5 * (ub + X), V))
        Y = np.where(take, clip(V, lb, ub), X)
    return _round_integers(Y, isint, ilb, iub)
