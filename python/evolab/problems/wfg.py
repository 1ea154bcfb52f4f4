"""The WFG test suite, WFG1 to WFG9, vectorised over the rows of a population.

Huband, Hingston, Barone & While (2006), "A review of multiobjective test problems and a scalable
test problem toolkit", IEEE Transactions on Evolutionary Computation 10(5): 477-506.

Every problem has ``n_var = k + l`` variables, z_i in [0, 2i]: the first ``k`` are position
parameters, the last ``l`` distance parameters. The variables are normalised to y_i = z_i / 2i,
passed through the problem's chain of transformations down to n_obj values t, and mapped to the
objectives f_m = t_M + 2m h_m(x_1..x_{M-1}) by the problem's shape functions h.
"""

from __future__ import annotations

import math
import operator

import numpy as np
from numpy.typing import NDArray

from ._base import Problem

__all__ = ["WFG1", "WFG2", "WFG3", "WFG4", "WFG5", "WFG6", "WFG7", "WFG8", "WFG9"]

_HALF_PI = 0.5 * np.pi
# The parameters of b_param that every WFG problem using it shares.
_PARAM_A, _PARAM_B, _PARAM_C = 0.98 / 49.98, 0.02, 50.0


# ---- transformations (each maps values in [0, 1] into [0, 1]) ------------------------------------


def _to01(y):
    # Rounding can leave a value a hair outside [0, 1]; the next power or product must not see it.
    return np.clip(y, 0.0, 1.0, out=y)


def _s_linear(y, A):
    return _to01(np.abs(y - A) / np.abs(np.floor(A - y) + A))


def _s_decept(y, A, B, C):
    low = np.floor(y - A + B) * (1.0 - C + (A - B) / B) / (A - B)
    high = np.floor(A + B - y) * (1.0 - C + (1.0 - A - B) / B) / (1.0 - A - B)
    return _to01(1.0 + (np.abs(y - A) - B) * (low + high + 1.0 / B))


def _s_multi(y, A, B, C):
    d = np.abs(y - C) / (2.0 * (np.floor(C - y) + C))
    return _to01((1.0 + np.cos((4.0 * A + 2.0) * np.pi * (0.5 - d)) + 4.0 * B * d * d) / (B + 2.0))


def _b_flat(y, A, B, C):
    return _to01(
        A
        + np.minimum(0.0, np.floor(y - B)) * (A * (B - y) / B)
        - np.minimum(0.0, np.floor(C - y)) * ((1.0 - A) * (y - C) / (1.0 - C))
    )


def _b_poly(y, alpha):
    return _to01(y**alpha)


def _b_param(y, u, A=_PARAM_A, B=_PARAM_B, C=_PARAM_C):
    v = A - (1.0 - 2.0 * u) * np.abs(np.floor(0.5 - u) + A)
    return _to01(y ** (B + (C - B) * v))


def _r_sum(y, w):
    """Weighted mean of the columns of y."""
    return _to01(y @ w / w.sum())


def _r_sum_groups(y, w):
    """Weighted means of y's columns in consecutive groups of len(w) / G: one product with a block matrix."""
    G = w.shape[0]
    blocks = np.zeros((w.size, G))
    blocks[np.arange(w.size), np.repeat(np.arange(G), w.shape[1])] = w.ravel()
    return _to01(y @ blocks / w.sum(axis=1))


def _r_nonsep(y, A):
    """Non-separable reduction with degree A of the columns of y, grouped along the last axis.

    The sum runs in the toolkit's order, term by term over whole columns: a few elementwise
    passes instead of reductions over short axes.
    """
    m = y.shape[-1]
    num = np.zeros(y.shape[:-1])
    for j in range(m):
        yj = y[..., j]
        num += yj
        for shift in range(A - 1):
            num += np.abs(yj - y[..., (1 + j + shift) % m])
    half = math.ceil(A / 2.0)
    return _to01(num / (m * half * (1.0 + 2.0 * A - 2.0 * half) / A))


def _mean_after(y, stop=None):
    """Row means of y[:, i+1:] for each i < stop (N x stop; stop = n-1 by default).

    Each mean is summed afresh (O(n^2) per row): WFG9's deceptive and multimodal shifts magnify a
    running sum's rounding a thousandfold.
    """
    stop = y.shape[1] - 1 if stop is None else stop
    return _to01(np.column_stack([y[:, i + 1 :].mean(axis=1) for i in range(stop)]))


def _mean_before(y, start):
    """Row means of y[:, :i] for each i in start..n-1 (N x (n-start))."""
    return _to01(np.column_stack([y[:, :i].mean(axis=1) for i in range(start, y.shape[1])]))


# ---- shapes: x is N x (M-1) in [0, 1], the result N x M (h_1 .. h_M) ------------------------------


def _shape_from(first, second):
    """h_1 = prod(first), h_m = prod(first[:M-m]) * second[M-m] for m >= 2."""
    N, M1 = first.shape
    prefix = np.ones((N, M1 + 1))
    np.cumprod(first, axis=1, out=prefix[:, 1:])
    closing = np.ones((N, M1 + 1))
    closing[:, 1:] = second[:, ::-1]
    return _to01(prefix[:, ::-1] * closing)


def _concave(x):
    a = x * _HALF_PI
    return _shape_from(np.sin(a), np.cos(a))


def _convex(x):
    a = x * _HALF_PI
    return _shape_from(1.0 - np.cos(a), 1.0 - np.sin(a))


def _linear(x):
    return _shape_from(x, 1.0 - x)


def _mixed(x1, A=5.0, alpha=1.0):
    twoApi = 2.0 * A * np.pi
    return _to01((1.0 - x1 - np.cos(twoApi * x1 + _HALF_PI) / twoApi) ** alpha)


def _disc(x1, A=5.0, alpha=1.0, beta=1.0):
    return _to01(1.0 - x1**alpha * np.cos(A * x1**beta * np.pi) ** 2)


# ---- the Pareto fronts ----------------------------------------------------------------------------


def _simplex_lattice(M, H):
    """All points w >= 0 with sum 1 and every w_i a multiple of 1/H (Das & Dennis 1998)."""
    parts = np.zeros((1, 0), dtype=np.int64)
    left = np.array([H])
    for _ in range(M - 1):
        reps = left + 1
        take = np.concatenate([np.arange(r) for r in reps])
        parts = np.column_stack([np.repeat(parts, reps, axis=0), take])
        left = np.repeat(left, reps) - take
    return np.column_stack([parts, left]) / float(H)


def _lattice_divisions(M, n):
    """The most divisions H whose simplex lattice has at most n points."""
    if n < M:
        raise ValueError(f"pareto_front needs n >= n_obj = {M} points, got {n}")
    H = 1
    while math.comb(H + M, M - 1) <= n:
        H += 1
    return H


def _sphere_angles(U):
    """Position values x (N x (M-1)) of points U on the unit sphere: U = concave(x)."""
    M = U.shape[1]
    # x_i is the angle between U's component M-i+1 and the norm of components 1..M-i.
    rest = np.sqrt(np.cumsum(U * U, axis=1))[:, M - 2 :: -1]
    return np.arctan2(rest, U[:, :0:-1]) / _HALF_PI


def _bisect(f, lo, hi):
    """The root of f on [lo, hi], f(lo) and f(hi) of opposite signs, to the last bit."""
    flo = f(lo)
    while True:
        mid = 0.5 * (lo + hi)
        if mid <= lo or mid >= hi:
            return mid
        if (f(mid) > 0) == (flo > 0):
            lo = mid
        else:
            hi = mid


_WFG2_PIECES: list[tuple[tuple[float, float], ...]] = []  # computed once, on first use


def _wfg2_pieces():
    """The intervals of x_1 where WFG2's disc shape reaches a new minimum: its front's pieces.

    disc(x) = 1 - x cos^2(5 pi x) has one valley around each j/5, j = 0..5; valley j's minimum m_j
    solves cos(5 pi x) = 10 pi x sin(5 pi x) (m_5 = 1, the bound), and its piece starts where disc
    falls back to the previous minimum. A point with x_1 outside the pieces is dominated by the
    point of the same other positions at the previous minimum.
    """
    if _WFG2_PIECES:  # a plain cache: functools' wrapper would hide the signature from stubtest
        return _WFG2_PIECES[0]
    disc = lambda x: 1.0 - x * math.cos(5.0 * math.pi * x) ** 2
    slope = lambda x: math.cos(5.0 * math.pi * x) - 10.0 * math.pi * x * math.sin(5.0 * math.pi * x)
    minima = [_bisect(slope, j / 5.0, j / 5.0 + 0.1) for j in range(5)] + [1.0]
    starts = [0.0] + [
        _bisect(lambda x, v=disc(minima[j - 1]): disc(x) - v, (2 * j - 1) / 10.0, minima[j])  # noqa: B008
        for j in range(1, 6)
    ]
    _WFG2_PIECES.append(tuple(zip(starts, minima)))
    return _WFG2_PIECES[0]


def _onto_pieces(s, pieces):
    """Map s in [0, 1] onto the union of the pieces by length, each piece's start left out but the first's."""
    lo = np.array([p[0] for p in pieces])
    length = np.array([p[1] - p[0] for p in pieces])
    ends = np.cumsum(length)
    t = np.asarray(s) * ends[-1]
    j = np.minimum(np.searchsorted(ends, t, side="left"), len(pieces) - 1)
    return np.minimum(lo[j] + (t - (ends[j] - length[j])), lo[j] + length[j])


def _even_on_curve(curve, pieces, n):
    """n points of a two-objective front at even arc length, x_1 ranging over the pieces."""
    fine = max(4097, 16 * n)
    offsets, grids, arcs = [0.0], [], []
    for lo, hi in pieces:
        x = np.linspace(lo, hi, fine)
        f = curve(x)
        arc = np.concatenate([[0.0], np.cumsum(np.hypot(*np.diff(f, axis=0).T))])
        grids.append(x)
        arcs.append(arc)
        offsets.append(offsets[-1] + arc[-1])
    targets = np.linspace(0.0, offsets[-1], n)
    piece = np.minimum(np.searchsorted(offsets[1:], targets, side="left"), len(pieces) - 1)
    x1 = np.empty(n)
    for j in range(len(pieces)):
        here = piece == j
        x1[here] = np.interp(targets[here] - offsets[j], arcs[j], grids[j])
    return curve(x1)


# ---- the problems ---------------------------------------------------------------------------------


def _count(name, value, minimum):
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, got {value!r}")
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {value!r}") from None
    if value < minimum:
        raise ValueError(f"{name} must be at least {minimum}, got {value}")
    return value


class _WFG(Problem):
    """What WFG1..WFG9 share: parameters, bounds, the last mapping and the front's construction."""

    _even_l = False

    def __init__(self, n_var: int, n_obj: int, k=None, l=None):
        """n_var = k + l variables z_i in [0, 2i] and n_obj >= 2 objectives.

        k, the position parameters, a multiple of n_obj - 1: 4 for two objectives and
        2 (n_obj - 1) otherwise when None, as pymoo has it. l, the distance parameters (even for
        WFG2 and WFG3): n_var - k when None. ValueError or TypeError for anything else.
        """
        n_obj = _count("n_obj", n_obj, 2)
        n_var = _count("n_var", n_var, 2)
        if k is None:
            k = 4 if n_obj == 2 else 2 * (n_obj - 1)
        k = _count("k", k, n_obj - 1)
        if k % (n_obj - 1):
            raise ValueError(f"k (position parameters) must be a multiple of n_obj - 1 = {n_obj - 1}, got {k}")
        if l is None:
            l = n_var - k
            if l < 1:
                raise ValueError(f"n_var = {n_var} leaves no distance parameter after k = {k}")
        l = _count("l", l, 1)
        if k + l != n_var:
            raise ValueError(f"n_var must equal k + l, got n_var = {n_var}, k = {k}, l = {l}")
        if self._even_l and l % 2:
            raise ValueError(f"{type(self).__name__} needs an even l (distance parameters), got {l}")
        super().__init__(n_var, n_obj, 0.0, 2.0 * np.arange(1, n_var + 1))
        self.k = k
        self.l = l
        self.S = 2.0 * np.arange(1, n_obj + 1)
        self.A = np.ones(n_obj - 1)

    def __repr__(self) -> str:
        return f"{self.name}(n_var={self.n_var}, n_obj={self.n_obj}, k={self.k}, l={self.l})"

    def _evaluate(self, X):
        if not ((X >= 0) & (X <= self.FieldDR[1])).all():  # NaN fails both
            raise ValueError(f"{self.name}.evaluate: every z_i must lie in [0, 2i] (NaN refused)")
        # One memory order, so that the row sums round alike whatever layout Chrom has.
        t = self._reduce(np.ascontiguousarray(X) / self.FieldDR[1])
        # x_i = max(t_M, A_i)(t_i - 0.5) + 0.5: a zero A_i makes position i degenerate on the front.
        x = np.maximum(t[:, -1:], self.A) * (t[:, :-1] - 0.5) + 0.5
        return t[:, -1:] + self.S * self._shape(x)

    def _groups(self, y):
        """The position values as N x (M-1) x (k / (M-1)) groups."""
        return y[:, : self.k].reshape(len(y), self.n_obj - 1, self.k // (self.n_obj - 1))

    def _mean_reduce(self, y):
        k = self.k
        return np.column_stack(
            [
                _r_sum_groups(y[:, :k], np.ones((self.n_obj - 1, k // (self.n_obj - 1)))),
                _r_sum(y[:, k:], np.ones(y.shape[1] - k)),
            ]
        )

    def _nonsep_reduce(self, y):
        return np.column_stack(
            [_r_nonsep(self._groups(y), self.k // (self.n_obj - 1)), _r_nonsep(y[:, self.k :], self.l)]
        )

    def _shape(self, x):
        return _concave(x)

    def _front_positions(self, n):
        """Position values x (rows of M-1) of points spread on the front, for M >= 3."""
        H = _lattice_divisions(self.n_obj, n)
        W = _simplex_lattice(self.n_obj, H)
        return _sphere_angles(W / np.linalg.norm(W, axis=1, keepdims=True))

    def pareto_front(self, n: int = 100) -> NDArray[np.float64]:
        """Points of the true Pareto front.

        Two objectives: n points at even arc length along the front (across WFG2's pieces).
        More objectives: one point per point of the simplex lattice with the most divisions H
        that has at most n points (C(H + M - 1, M - 1) points; n >= n_obj). For the spheres of
        WFG4-9 these are the lattice's directions scaled onto the front, 2m u_m / ||u||; WFG1 and
        WFG2 take the sphere coordinates of the same directions as their position values (WFG2
        squeezing x_1 onto the pieces of its disconnected front, in proportion to their lengths).
        """
        n = _count("n", n, 2)
        if self.n_obj == 2:
            return _even_on_curve(lambda x1: self.S * self._shape(x1[:, None]), self._pieces(), n)
        return self.S * self._shape(self._front_positions(n))

    def _pieces(self):
        return ((0.0, 1.0),)

    def ideal_point(self) -> NDArray[np.float64]:
        """Zero in every objective: each h_m reaches 0 on the front."""
        return np.zeros(self.n_obj)

    def nadir_point(self) -> NDArray[np.float64]:
        """2m in objective m: each h_m reaches 1 on the front."""
        return np.array(self.S, dtype=np.float64)


class WFG1(_WFG):
    """WFG1: separable, unimodal, biased (flat region and polynomial); convex and mixed front."""

    def _reduce(self, y):
        k = self.k
        y[:, k:] = _s_linear(y[:, k:], 0.35)
        y[:, k:] = _b_flat(y[:, k:], 0.8, 0.75, 0.85)
        y = _b_poly(y, 0.02)
        w = 2.0 * np.arange(1, self.n_var + 1)
        return np.column_stack([_r_sum_groups(y[:, :k], w[:k].reshape(self.n_obj - 1, -1)), _r_sum(y[:, k:], w[k:])])

    def _shape(self, x):
        h = _convex(x)
        h[:, -1] = _mixed(x[:, 0])
        return h


class WFG2(_WFG):
    """WFG2: non-separable distance, convex and disconnected front."""

    _even_l = True

    def _reduce(self, y):
        k = self.k
        y[:, k:] = _s_linear(y[:, k:], 0.35)
        pairs = _r_nonsep(np.stack([y[:, k::2], y[:, k + 1 :: 2]], axis=-1), 2)
        return self._mean_reduce(np.column_stack([y[:, :k], pairs]))

    def _shape(self, x):
        h = _convex(x)
        h[:, -1] = _disc(x[:, 0])
        return h

    def _pieces(self):
        return _wfg2_pieces()

    def _front_positions(self, n):
        x = super()._front_positions(n)
        x[:, 0] = _onto_pieces(x[:, 0], _wfg2_pieces())
        return x


class WFG3(WFG2):
    """WFG3: as WFG2 with a linear shape and A = (1, 0, ..., 0): a degenerate, linear front."""

    def __init__(self, n_var: int, n_obj: int, k=None, l=None):
        super().__init__(n_var, n_obj, k, l)
        self.A[1:] = 0.0

    def _shape(self, x):
        return _linear(x)

    def _segment(self, x1):
        x = np.full((len(x1), self.n_obj - 1), 0.5)
        x[:, 0] = x1
        return self.S * self._shape(x)

    def pareto_front(self, n: int = 100) -> NDArray[np.float64]:
        """n points evenly along the front, the segment of x_1 in [0, 1] with x_2..x_{M-1} = 0.5."""
        return self._segment(np.linspace(0.0, 1.0, _count("n", n, 2)))

    def nadir_point(self) -> NDArray[np.float64]:
        """The segment's largest values: 2m * 0.5^(M-m) for 1 < m < M, 2 * 0.5^(M-2), and 2M."""
        return self._segment(np.array([0.0, 1.0])).max(axis=0)


class WFG4(_WFG):
    """WFG4: separable, highly multimodal; concave front."""

    def _reduce(self, y):
        return self._mean_reduce(_s_multi(y, 30.0, 10.0, 0.35))


class WFG5(_WFG):
    """WFG5: separable, deceptive; concave front."""

    def _reduce(self, y):
        return self._mean_reduce(_s_decept(y, 0.35, 0.001, 0.05))


class WFG6(_WFG):
    """WFG6: non-separable reduction; concave front."""

    def _reduce(self, y):
        k = self.k
        y[:, k:] = _s_linear(y[:, k:], 0.35)
        return self._nonsep_reduce(y)


class WFG7(_WFG):
    """WFG7: separable, position parameters biased by the distance parameters; concave front."""

    def _reduce(self, y):
        k = self.k
        y[:, :k] = _b_param(y[:, :k], _mean_after(y, k))
        y[:, k:] = _s_linear(y[:, k:], 0.35)
        return self._mean_reduce(y)


class WFG8(_WFG):
    """WFG8: non-separable, distance parameters biased by the position parameters; concave front."""

    def _reduce(self, y):
        k = self.k
        y[:, k:] = _b_param(y[:, k:], _mean_before(y, k))
        y[:, k:] = _s_linear(y[:, k:], 0.35)
        return self._mean_reduce(y)


class WFG9(_WFG):
    """WFG9: non-separable, biased, deceptive (position) and multimodal (distance); concave front."""

    def _reduce(self, y):
        k = self.k
        y[:, :-1] = _b_param(y[:, :-1], _mean_after(y))
        y[:, :k] = _s_decept(y[:, :k], 0.35, 0.001, 0.05)
        y[:, k:] = _s_multi(y[:, k:], 30.0, 95.0, 0.35)
        return self._nonsep_reduce(y)
