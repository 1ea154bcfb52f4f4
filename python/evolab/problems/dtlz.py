"""The DTLZ problems (Deb, Thiele, Laumanns & Zitzler 2002, 2005) for any number of
objectives M, and C2-DTLZ2 (Jain & Deb 2014). The first M - 1 variables place a point on
the front's shape, the last k = n_var - M + 1 set its distance g from the front (g = 0 on it,
g = 1 for DTLZ7)."""

from __future__ import annotations

from math import comb
from typing import Optional, Tuple

import numpy as np

from ._base import ConstrainedProblem, FloatArray, UnconstrainedProblem, _positive_count
from ._fronts import das_dennis, simplex_partitions, union_linspace

__all__ = ["DTLZ1", "DTLZ2", "DTLZ3", "DTLZ4", "DTLZ5", "DTLZ6", "DTLZ7", "C2DTLZ2"]

# The intervals of f on which DTLZ7's front lies in each of f1..f(M-1): the stretches where
# f (1 + sin(3 pi f)) reaches a new maximum (found by bisection to double precision).
DTLZ7_REGIONS = ((0.0, 0.25141183608891715), (0.6316265307000613, 0.859400856644724))


def _sphere(angles: FloatArray, radius: FloatArray) -> FloatArray:
    """f_i = radius cos(a_1) ... cos(a_(M-1-i)) sin(a_(M-i)), i = 0..M-1, for N x (M - 1) angles."""
    N = angles.shape[0]
    ones = np.ones((N, 1))
    cos_run = np.column_stack([ones, np.cumprod(np.cos(angles), axis=1)])[:, ::-1]
    sines = np.column_stack([ones, np.sin(angles)[:, ::-1]])
    return radius[:, None] * cos_run * sines


class _DTLZ(UnconstrainedProblem):
    k: int
    _default_n_var = 10  # pymoo's default for DTLZ2-7, whatever n_obj

    def __init__(self, n_var: Optional[int] = None, n_obj: int = 3, k: Optional[int] = None) -> None:
        n_obj = int(n_obj)
        if n_obj < 2:
            raise ValueError(f"{self.name}: n_obj must be at least 2, got {n_obj}")
        if k is not None:
            n_var = int(k) + n_obj - 1
        elif n_var is None:
            n_var = self._default_n_var
        if int(n_var) < n_obj:
            raise ValueError(
                f"{self.name}: n_var must be at least n_obj = {n_obj} (k = n_var - n_obj + 1 >= 1), got n_var={n_var}"
            )
        super().__init__(int(n_var), n_obj, 0.0, 1.0)
        self.k = self.n_var - self.n_obj + 1

    def _split(self, X: FloatArray) -> Tuple[FloatArray, FloatArray]:
        return X[:, : self.n_obj - 1], X[:, self.n_obj - 1 :]

    @staticmethod
    def _g_rastrigin(XM: FloatArray) -> FloatArray:
        k = XM.shape[1]
        return 100 * (k + np.sum(np.square(XM - 0.5) - np.cos(20 * np.pi * (XM - 0.5)), axis=1))

    @staticmethod
    def _g_sphere(XM: FloatArray) -> FloatArray:
        return np.sum(np.square(XM - 0.5), axis=1)

    def _lattice(self, n: int) -> FloatArray:
        return das_dennis(self.n_obj, simplex_partitions(self.n_obj, _positive_count(n)))


class _Spherical(_DTLZ):
    """DTLZ2-4: the front is the part of the unit sphere in the positive orthant."""

    def pareto_front(self, n: int = 100) -> FloatArray:
        W = self._lattice(n)
        return W / np.linalg.norm(W, axis=1, keepdims=True)

    def ideal_point(self) -> FloatArray:
        return np.zeros(self.n_obj)

    def nadir_point(self) -> FloatArray:
        return np.ones(self.n_obj)


class DTLZ1(_DTLZ):
    """DTLZ1: linear front with many local fronts.
    f_i = 0.5 (1 + g) x_1 ... x_(M-1-i) (1 - x_(M-i)), g = 100 (k + sum((x - 0.5)^2
    - cos(20 pi (x - 0.5)))) over the last k variables, x in [0, 1]^n.
    DTLZ1(n_var=7, n_obj=3) by default (k = 5, pymoo's default); ``k=`` sets n_var = k + n_obj - 1 instead.

    pareto_front(n): the simplex sum(f) = 0.5, sampled as 0.5 times the Das-Dennis lattice
    (Das & Dennis 1998) with the largest number of partitions H whose size C(H + M - 1, M - 1)
    is at most n: n points for M = 2, the M corners when n < M; pymoo's set for M = 3 and
    n = 136 (H = 15).
    """

    _default_n_var = 7

    def __init__(self, n_var: Optional[int] = 7, n_obj: int = 3, k: Optional[int] = None) -> None:
        super().__init__(n_var, n_obj, k)

    def _evaluate(self, X: FloatArray) -> FloatArray:
        XS, XM = self._split(X)
        half = 0.5 * (1 + self._g_rastrigin(XM))
        N = X.shape[0]
        ones = np.ones((N, 1))
        run = np.column_stack([ones, np.cumprod(XS, axis=1)])[:, ::-1]
        rest = np.column_stack([ones, 1 - XS[:, ::-1]])
        return half[:, None] * run * rest

    def pareto_front(self, n: int = 100) -> FloatArray:
        return 0.5 * self._lattice(n)

    def ideal_point(self) -> FloatArray:
        return np.zeros(self.n_obj)

    def nadir_point(self) -> FloatArray:
        return np.full(self.n_obj, 0.5)


class DTLZ2(_Spherical):
    """DTLZ2: spherical front.
    f_i = (1 + g) cos(x_1 pi/2) ... cos(x_(M-1-i) pi/2) sin(x_(M-i) pi/2), g = sum((x - 0.5)^2)
    over the last k variables, x in [0, 1]^n. DTLZ2(n_var=10, n_obj=3) by default (k = 8, pymoo's default).

    pareto_front(n): the unit sphere in the positive orthant, sampled as DTLZ1's lattice with
    each point divided by its norm (pymoo's set for M = 3 and n = 136).
    """

    def __init__(self, n_var: Optional[int] = 10, n_obj: int = 3, k: Optional[int] = None) -> None:
        super().__init__(n_var, n_obj, k)

    def _evaluate(self, X: FloatArray) -> FloatArray:
        XS, XM = self._split(X)
        return _sphere(XS * np.pi / 2.0, 1 + self._g_sphere(XM))


class DTLZ3(_Spherical):
    """DTLZ3: DTLZ2's spherical front with DTLZ1's multimodal g.
    DTLZ3(n_var=10, n_obj=3) by default (k = 8).

    pareto_front(n): as DTLZ2's.
    """

    def __init__(self, n_var: Optional[int] = 10, n_obj: int = 3, k: Optional[int] = None) -> None:
        super().__init__(n_var, n_obj, k)

    def _evaluate(self, X: FloatArray) -> FloatArray:
        XS, XM = self._split(X)
        return _sphere(XS * np.pi / 2.0, 1 + self._g_rastrigin(XM))


class DTLZ4(_Spherical):
    """DTLZ4: DTLZ2 with the angles x^alpha pi/2, which crowds solutions towards the
    front's edges. DTLZ4(n_var=10, n_obj=3, alpha=100) by default (k = 8).

    pareto_front(n): as DTLZ2's.
    """

    def __init__(self, n_var: Optional[int] = 10, n_obj: int = 3, alpha: float = 100, k: Optional[int] = None) -> None:
        super().__init__(n_var, n_obj, k)
        self.alpha = alpha

    def _evaluate(self, X: FloatArray) -> FloatArray:
        XS, XM = self._split(X)
        return _sphere(np.power(XS, self.alpha) * np.pi / 2.0, 1 + self._g_sphere(XM))


class _Degenerate(_DTLZ):
    """DTLZ5 and DTLZ6: angles theta_1 = x_1 pi/2, theta_i = pi/4 (1 + 2 g x_i) / (1 + g)."""

    def _g(self, XM: FloatArray) -> FloatArray:
        raise NotImplementedError

    def _evaluate(self, X: FloatArray) -> FloatArray:
        XS, XM = self._split(X)
        g = self._g(XM)
        theta = 1 / (2 * (1 + g[:, None])) * (1 + 2 * g[:, None] * XS)
        theta[:, 0] = XS[:, 0]
        return _sphere(theta * np.pi / 2.0, 1 + g)

    def _curve(self, t: FloatArray) -> FloatArray:
        angles = np.full((len(t), self.n_obj - 1), np.pi / 4)
        angles[:, 0] = t
        return _sphere(angles, np.ones(len(t)))

    def pareto_front(self, n: int = 100) -> FloatArray:
        return self._curve(np.linspace(0.0, np.pi / 2, _positive_count(n)))

    def ideal_point(self) -> FloatArray:
        return np.zeros(self.n_obj)

    def nadir_point(self) -> FloatArray:
        return self._curve(np.array([0.0, np.pi / 2])).max(axis=0)


class DTLZ5(_Degenerate):
    """DTLZ5: degenerate front, a curve. DTLZ2's sphere over the angles theta,
    g = sum((x - 0.5)^2) over the last k variables. DTLZ5(n_var=10, n_obj=3) by default.

    pareto_front(n): the curve g = 0 (theta_1 free in [0, pi/2], theta_2..theta_(M-1) = pi/4)
    at n angles theta_1 evenly spaced, ends included (pymoo's set for M != 3). For M <= 3 the
    curve is the whole front; for M >= 4 the front also holds points off it (Huband, Hingston,
    Barone & While 2006): the curve is then a subset of the front, nadir_point() its nadir.
    """

    def __init__(self, n_var: Optional[int] = 10, n_obj: int = 3, k: Optional[int] = None) -> None:
        super().__init__(n_var, n_obj, k)

    def _g(self, XM: FloatArray) -> FloatArray:
        return self._g_sphere(XM)


class DTLZ6(_Degenerate):
    """DTLZ6: DTLZ5 with the harder g = sum(x^0.1) over the last k variables.
    DTLZ6(n_var=10, n_obj=3) by default.

    pareto_front(n): as DTLZ5's.
    """

    def __init__(self, n_var: Optional[int] = 10, n_obj: int = 3, k: Optional[int] = None) -> None:
        super().__init__(n_var, n_obj, k)

    def _g(self, XM: FloatArray) -> FloatArray:
        return np.sum(np.power(XM, 0.1), axis=1)


def _dtlz7_phi(f: FloatArray) -> FloatArray:
    return f * (1 + np.sin(3 * np.pi * f))


class DTLZ7(_DTLZ):
    """DTLZ7: front in 2^(M-1) disconnected pieces. f_i = x_i for i < M,
    g = 1 + 9/k sum(x) over the last k variables, h = M - sum(f_i / (1 + g) (1 + sin(3 pi f_i))),
    f_M = (1 + g) h, x in [0, 1]^n. DTLZ7(n_var=10, n_obj=3) by default (k = 8).

    pareto_front(n): f_M = 2 M - sum(f_i (1 + sin(3 pi f_i))) over the grid whose every
    coordinate f_1..f_(M-1) takes m values on the two intervals ``DTLZ7_REGIONS`` (computed here to
    double precision), evenly spaced along them as if the gap were closed, outer ends included,
    m the largest with
    m^(M-1) <= n: n points for M = 2. (pymoo reads a stored set for M = 3 and samples f at random,
    dominated points included, otherwise.)
    """

    def __init__(self, n_var: Optional[int] = 10, n_obj: int = 3, k: Optional[int] = None) -> None:
        super().__init__(n_var, n_obj, k)

    def _evaluate(self, X: FloatArray) -> FloatArray:
        F = X[:, : self.n_obj - 1]
        g = 1 + 9 / self.k * np.sum(X[:, -self.k :], axis=1)
        h = self.n_obj - np.sum(F / (1 + g[:, None]) * (1 + np.sin(3 * np.pi * F)), axis=1)
        return np.column_stack([F, (1 + g) * h])

    def pareto_front(self, n: int = 100) -> FloatArray:
        n = _positive_count(n)
        d = self.n_obj - 1
        m = max(1, int(round(n ** (1.0 / d))))
        while m**d > n and m > 1:
            m -= 1
        while (m + 1) ** d <= n:
            m += 1
        axis = union_linspace(DTLZ7_REGIONS, m)
        F = np.stack(np.meshgrid(*([axis] * d), indexing="ij"), axis=-1).reshape(-1, d)
        return np.column_stack([F, 2 * self.n_obj - np.sum(_dtlz7_phi(F), axis=1)])

    def ideal_point(self) -> FloatArray:
        top = _dtlz7_phi(np.array(DTLZ7_REGIONS[-1][1]))
        return np.append(np.zeros(self.n_obj - 1), 2 * self.n_obj - (self.n_obj - 1) * top)

    def nadir_point(self) -> FloatArray:
        return np.append(np.full(self.n_obj - 1, DTLZ7_REGIONS[-1][1]), 2.0 * self.n_obj)


def c2dtlz2_constraint(F: FloatArray, r: float) -> FloatArray:
    """Jain & Deb's C2 constraint, <= 0 inside a ball of radius r around one of the M corners
    of the unit sphere's orthant or around its centre point (1, ..., 1)/sqrt(M)."""
    M = F.shape[1]
    square = np.sum(F**2, axis=1)
    corners = np.min((F - 1) ** 2 + (square[:, None] - F**2), axis=1) - r**2
    centre = np.sum((F - 1 / np.sqrt(M)) ** 2, axis=1) - r**2
    return np.minimum(corners, centre)


class C2DTLZ2(ConstrainedProblem):
    """C2-DTLZ2: DTLZ2 with one constraint that keeps only the caps of the sphere near its
    M corners and its centre (Jain & Deb 2014): CV = min(min_i((f_i - 1)^2 + sum_(j != i) f_j^2
    - r^2), sum((f_i - 1/sqrt(M))^2) - r^2) <= 0. C2DTLZ2(n_var=12, n_obj=3, r=None), r
    pymoo's default: 0.2 for M = 2, 0.4 for M = 3, 0.5 above.

    pareto_front(n): the feasible points of DTLZ2's lattice on the sphere, H chosen by doubling
    and bisection so that the feasible part has at most n points and H + 1's more than n (H = 1,
    the M corners, if even those exceed n); pymoo's set for M = 3 and n = its size at H = 15.
    """

    def __init__(
        self, n_var: Optional[int] = 12, n_obj: int = 3, r: Optional[float] = None, k: Optional[int] = None
    ) -> None:
        self._dtlz2 = DTLZ2(n_var, n_obj, k)
        super().__init__(self._dtlz2.n_var, self._dtlz2.n_obj, 0.0, 1.0, n_constr=1)
        self.k = self._dtlz2.k
        if r is None:
            r = 0.2 if self.n_obj == 2 else 0.4 if self.n_obj == 3 else 0.5
        self.r = float(r)

    def _evaluate(self, X: FloatArray) -> Tuple[FloatArray, FloatArray]:
        F = self._dtlz2._evaluate(X)
        return F, c2dtlz2_constraint(F, self.r)[:, None]

    def _feasible_sphere(self, H: int) -> FloatArray:
        W = das_dennis(self.n_obj, H)
        S = W / np.linalg.norm(W, axis=1, keepdims=True)
        return S[c2dtlz2_constraint(S, self.r) <= 0]

    def pareto_front(self, n: int = 100) -> FloatArray:
        n = _positive_count(n)
        cap = 64 * n + 1024  # lattice points looked at, in case few of them are feasible
        lo, hi = 1, 2  # feasible count at lo <= n (or lo = 1); double hi until it exceeds n
        while len(self._feasible_sphere(hi)) <= n and comb(hi + self.n_obj - 1, self.n_obj - 1) <= cap:
            lo, hi = hi, 2 * hi
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if len(self._feasible_sphere(mid)) <= n:
                lo = mid
            else:
                hi = mid
        return self._feasible_sphere(lo)

    def ideal_point(self) -> FloatArray:
        return np.zeros(self.n_obj)

    def nadir_point(self) -> FloatArray:
        return np.ones(self.n_obj)
