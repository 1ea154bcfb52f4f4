"""The ZDT problems (Zitzler, Deb & Thiele 2000): two objectives, f1 of x1 alone and
f2 = g(x2..xn) h(f1, g), the front where g = 1."""

from __future__ import annotations

import numpy as np

from ._base import FloatArray, UnconstrainedProblem, _positive_count
from ._fronts import regions_linspace

__all__ = ["ZDT1", "ZDT2", "ZDT3", "ZDT4", "ZDT6"]

# The intervals of x1 = f1 on which ZDT3's front lies: the stretches where
# 1 - sqrt(x) - x sin(10 pi x) reaches a new minimum; each ends at a local minimum of it
# and the next begins at the first double where the curve is back below that value
# (found by bisection; at the value itself the point would tie with the previous end).
ZDT3_REGIONS = (
    (0.0, 0.08300153492691165),
    (0.1822287280293998, 0.2577623633878302),
    (0.4093136748086569, 0.45388210408883023),
    (0.6183967944392659, 0.6525117038046626),
    (0.8233317983266328, 0.8518328654364138),
)

# ZDT6's smallest f1 = 1 - exp(-4 x) sin^6(6 pi x), reached where tan(6 pi x) = 9 pi.
_ZDT6_X1 = float(np.arctan(9 * np.pi) / (6 * np.pi))
ZDT6_F1_MIN = float(1 - np.exp(-4 * _ZDT6_X1) * np.sin(6 * np.pi * _ZDT6_X1) ** 6)


class _ZDT(UnconstrainedProblem):
    def __init__(self, n_var: int = 30) -> None:
        if int(n_var) < 2:
            raise ValueError(f"{type(self).__name__}: n_var must be at least 2, got {n_var}")
        super().__init__(n_var, 2, 0.0, 1.0)

    def _g(self, X: FloatArray) -> FloatArray:
        return 1 + 9.0 / (self.n_var - 1) * np.sum(X[:, 1:], axis=1)

    def _front_f1(self, n: int) -> FloatArray:
        return np.linspace(0.0, 1.0, _positive_count(n))

    def _h(self, r: FloatArray, f1: FloatArray) -> FloatArray:
        """h with r = f1 / g."""
        raise NotImplementedError

    def _evaluate(self, X: FloatArray) -> FloatArray:
        f1 = X[:, 0]
        g = self._g(X)
        return np.column_stack([f1, g * self._h(f1 / g, f1)])

    def pareto_front(self, n: int = 100) -> FloatArray:
        f1 = self._front_f1(n)
        return np.column_stack([f1, self._h(f1, f1)])

    def ideal_point(self) -> FloatArray:
        return np.array([0.0, 0.0])

    def nadir_point(self) -> FloatArray:
        return np.array([1.0, 1.0])


class ZDT1(_ZDT):
    """ZDT1: convex front. f1 = x1, g = 1 + 9 sum(x2..xn) / (n - 1), f2 = g (1 - sqrt(f1 / g)),
    x in [0, 1]^n, n_var = 30 by default.

    pareto_front(n): n points f2 = 1 - sqrt(f1), f1 evenly spaced in [0, 1].
    """

    def _h(self, r: FloatArray, f1: FloatArray) -> FloatArray:
        return 1 - np.sqrt(r)


class ZDT2(_ZDT):
    """ZDT2: concave front. As ZDT1 with f2 = g (1 - (f1 / g)^2).

    pareto_front(n): n points f2 = 1 - f1^2, f1 evenly spaced in [0, 1].
    """

    def _h(self, r: FloatArray, f1: FloatArray) -> FloatArray:
        return 1 - r**2


class ZDT3(_ZDT):
    """ZDT3: front in five disconnected pieces. As ZDT1 with
    f2 = g (1 - sqrt(f1 / g) - (f1 / g) sin(10 pi f1)).

    pareto_front(n): f2 = 1 - sqrt(f1) - f1 sin(10 pi f1) on the five intervals of f1 in
    ``ZDT3_REGIONS`` (computed here to double precision), n // 5 evenly spaced points in each,
    both ends included, the remainder one each to the first intervals (pymoo's set when 5 divides n).
    """

    def _h(self, r: FloatArray, f1: FloatArray) -> FloatArray:
        return 1 - np.sqrt(r) - r * np.sin(10 * np.pi * f1)

    def _front_f1(self, n: int) -> FloatArray:
        return regions_linspace(ZDT3_REGIONS, _positive_count(n))

    def ideal_point(self) -> FloatArray:
        x = ZDT3_REGIONS[-1][1]
        return np.array([0.0, 1 - np.sqrt(x) - x * np.sin(10 * np.pi * x)])

    def nadir_point(self) -> FloatArray:
        return np.array([ZDT3_REGIONS[-1][1], 1.0])


class ZDT4(_ZDT):
    """ZDT4: many local fronts. f1 = x1, g = 1 + 10 (n - 1) + sum(xi^2 - 10 cos(4 pi xi), i >= 2),
    f2 = g (1 - sqrt(f1 / g)), x1 in [0, 1], x2..xn in [-5, 5], n_var = 10 by default.

    pareto_front(n): as ZDT1's.
    """

    def __init__(self, n_var: int = 10) -> None:
        super().__init__(n_var)
        self.FieldDR[0, 1:] = -5.0
        self.FieldDR[1, 1:] = 5.0

    def _g(self, X: FloatArray) -> FloatArray:
        Y = X[:, 1:]
        return 1.0 + 10 * (self.n_var - 1) + np.sum(Y * Y - 10.0 * np.cos(4.0 * np.pi * Y), axis=1)

    def _h(self, r: FloatArray, f1: FloatArray) -> FloatArray:
        return 1 - np.sqrt(r)


class ZDT6(_ZDT):
    """ZDT6: non-uniform, biased front. f1 = 1 - exp(-4 x1) sin^6(6 pi x1),
    g = 1 + 9 (sum(x2..xn) / (n - 1))^0.25, f2 = g (1 - (f1 / g)^2), x in [0, 1]^n,
    n_var = 10 by default.

    pareto_front(n): n points f2 = 1 - f1^2, f1 evenly spaced from its least value
    ``ZDT6_F1_MIN`` = 0.2807753188... (where tan(6 pi x1) = 9 pi) to 1.
    """

    def __init__(self, n_var: int = 10) -> None:
        super().__init__(n_var)

    def _g(self, X: FloatArray) -> FloatArray:
        return 1 + 9.0 * (np.sum(X[:, 1:], axis=1) / (self.n_var - 1.0)) ** 0.25

    def _h(self, r: FloatArray, f1: FloatArray) -> FloatArray:
        return 1 - r**2

    def _evaluate(self, X: FloatArray) -> FloatArray:
        x1 = X[:, 0]
        f1 = 1 - np.exp(-4 * x1) * np.sin(6 * np.pi * x1) ** 6
        g = self._g(X)
        return np.column_stack([f1, g * self._h(f1 / g, f1)])

    def _front_f1(self, n: int) -> FloatArray:
        return np.linspace(ZDT6_F1_MIN, 1.0, _positive_count(n))

    def ideal_point(self) -> FloatArray:
        return np.array([ZDT6_F1_MIN, 0.0])

    def nadir_point(self) -> FloatArray:
        return np.array([1.0, 1 - ZDT6_F1_MIN**2])
