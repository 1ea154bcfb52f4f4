"""Seeded populations for the sorting tests: ties, equal rows, NaN rows, large fronts."""

import numpy as np


def population(rs, N, M, dtype, shape):
    """N x M objectives of `dtype`. shape: "ties" (few distinct values, many equal rows),
    "spread" (distinct values, many fronts) or "front" (rows on a simplex: one large front)."""
    kind = np.dtype(dtype).kind
    if kind == "b":
        X = rs.rand(N, M) < 0.5
    elif shape == "ties":
        X = rs.randint(0, 4, size=(N, M))
    elif shape == "front":
        E = -np.log(rs.rand(N, M))
        X = E / E.sum(axis=1, keepdims=True)
        if kind in "iu":
            X = np.round(X * 1000)
    else:
        X = rs.randint(0, 1000, size=(N, M)) if kind in "iu" else rs.rand(N, M)
    X = X.astype(dtype)
    if kind in "fc" and N and shape != "front":
        X[rs.rand(N, M) < 0.03] = np.nan
    return X


def feasibility(rs, N):
    dtype = rs.choice(["float64", "int8", "bool", "float32"])
    return (rs.rand(N, 1) < 0.8).astype(dtype)


def two_fronts(N, M, seed=0):
    """N rows on a simplex and the same rows shifted up a little: levels 1 and 2 exactly."""
    E = -np.log(np.random.RandomState(seed).rand(N, M))
    A = E / E.sum(axis=1, keepdims=True)
    return np.vstack([A, A + 1e-3])
