"""crowdspan in plain NumPy: the NSGA-II crowding distance within each level.

Objectives are read as float64; fronts are the rows of equal level, ascending; per objective
(in column order) the front's column is ordered by NumPy's default argsort, its two ends become
infinite and every interior row adds (next - prev) / (max - min) unless the range is zero.
Fronts of one or two rows are infinite throughout.
"""

import numpy as np

MSG_OBJV = (
    "error in crowdspan: ObjV must be a two-dimensional numpy array of real numbers. "
    "(目标函数值矩阵ObjV必须是二维的实数numpy array类型矩阵。)"
)
MSG_FINITE = (
    "error in crowdspan: ObjV must be finite, with a finite range in every column. "
    "(ObjV的元素必须是有限值，且每一列的取值范围必须有限。)"
)
MSG_LEVELS = (
    "error in crowdspan: levels must be a numpy array with one entry per row of ObjV (a vector or an N x 1 column). "
    "(levels必须是numpy array类型的向量或列向量，元素个数等于ObjV的行数。)"
)
MSG_INTEGER = "error in crowdspan: levels must hold integer values. (levels的元素必须是整数值。)"


def _real(a):
    return isinstance(a, np.ndarray) and np.asarray(a).dtype.kind in "biuf"


def crowdspan(ObjV, levels=None):
    # The arrays' memory decides, not what a subclass's attributes claim.
    if not _real(ObjV) or np.asarray(ObjV).ndim != 2:
        raise RuntimeError(MSG_OBJV)
    N, M = np.asarray(ObjV).shape
    with np.errstate(all="ignore"):
        F = np.asarray(ObjV).astype(np.float64)
        if N and not (np.isfinite(F).all() and np.isfinite(F.max(axis=0) - F.min(axis=0)).all()):
            raise RuntimeError(MSG_FINITE)
        if levels is None:
            fronts = [np.arange(N)]
        else:
            L = np.asarray(levels) if _real(levels) else None
            if L is None or not (L.ndim == 1 or (L.ndim == 2 and L.shape[1] == 1)) or L.shape[0] != N:
                raise RuntimeError(MSG_LEVELS)
            lev = np.asarray(levels).astype(np.float64).reshape(N)
            if not (np.isfinite(lev).all() and (lev == np.floor(lev)).all()):
                raise RuntimeError(MSG_INTEGER)
            fronts = [np.flatnonzero(lev == value) for value in np.unique(lev)]
    dis = np.zeros(N)
    for rows in fronts:
        if len(rows) <= 2:
            dis[rows] = np.inf
            continue
        for j in range(M):
            col = F[rows, j]
            order = np.argsort(col)
            v = col[order]
            rng = v[-1] - v[0]
            if rng > 0:
                dis[rows[order[1:-1]]] += (v[2:] - v[:-2]) / rng
            dis[rows[order[[0, -1]]]] = np.inf
    return dis.reshape(N, 1)
