"""The classic constrained two-objective problems BNH, TNK and OSY."""

from __future__ import annotations

from typing import Tuple

import numpy as np
from numpy.typing import NDArray

from ._base import ConstrainedProblem, FloatArray, _positive_count
from ._fronts import arc_length_pick

__all__ = ["BNH", "TNK", "OSY"]


def _first_front_2d(F: FloatArray) -> NDArray[np.bool_]:
    """Rows of F (two objectives) that no other row dominates, by one sort on f1."""
    order = np.lexsort((F[:, 1], F[:, 0]))
    f2 = F[order, 1]
    best_before = np.concatenate([[np.inf], np.minimum.accumulate(f2)[:-1]])
    keep = np.zeros(len(F), dtype=bool)
    keep[order] = f2 < best_before
    return keep


def _dense(n: int) -> int:
    """The size of the curve sample fronts without a closed form are picked from."""
    return max(20000, 50 * n)


class BNH(ConstrainedProblem):
    """BNH (Binh & Korn 1997): f1 = 4 x1^2 + 4 x2^2, f2 = (x1 - 5)^2 + (x2 - 5)^2, subject to
    (x1 - 5)^2 + x2^2 <= 25 and (x1 - 8)^2 + (x2 + 3)^2 >= 7.7, x1 in [0, 5], x2 in [0, 3].
    CV as pymoo scales it: ((x1 - 5)^2 + x2^2 - 25) / 25 and -((x1 - 8)^2 + (x2 + 3)^2 - 7.7) / 7.7.

    pareto_front(n): the images of x1 evenly spaced in [0, 5] with x2 = min(x1, 3), the
    Pareto-optimal set x1 = x2 in [0, 3], x2 = 3 for x1 in [3, 5] (pymoo's set).
    """

    def __init__(self) -> None:
        super().__init__(2, 2, [0.0, 0.0], [5.0, 3.0], n_constr=2)

    def _evaluate(self, X: FloatArray) -> Tuple[FloatArray, FloatArray]:
        x1, x2 = X[:, 0], X[:, 1]
        F = np.column_stack([4 * x1**2 + 4 * x2**2, (x1 - 5) ** 2 + (x2 - 5) ** 2])
        G = np.column_stack([(1 / 25) * ((x1 - 5) ** 2 + x2**2 - 25), -1 / 7.7 * ((x1 - 8) ** 2 + (x2 + 3) ** 2 - 7.7)])
        return F, G

    def pareto_front(self, n: int = 100) -> FloatArray:
        x1 = np.linspace(0.0, 5.0, _positive_count(n))
        return self._evaluate(np.column_stack([x1, np.minimum(x1, 3.0)]))[0]

    def ideal_point(self) -> FloatArray:
        return np.array([0.0, 4.0])

    def nadir_point(self) -> FloatArray:
        return np.array([136.0, 50.0])


def _tnk_curve(phi: FloatArray) -> FloatArray:
    """The boundary x1^2 + x2^2 = 1 + 0.1 cos(16 atan(x1 / x2)) at polar angle phi
    (atan(x1 / x2) = pi/2 - phi, and cos(16 (pi/2 - phi)) = cos(16 phi))."""
    radius = np.sqrt(1 + 0.1 * np.cos(16 * phi))
    return np.column_stack([radius * np.cos(phi), radius * np.sin(phi)])


def _tnk_g2(X: FloatArray) -> FloatArray:
    return 2 * (np.square(X[:, 0] - 0.5) + np.square(X[:, 1] - 0.5)) - 1


def _tnk_end() -> FloatArray:
    """The front's end near the x2 axis, where the boundary leaves the disc of the second
    constraint, by bisection on phi."""
    lo, hi = np.pi / 4, np.pi / 2  # g2 <= 0 at lo, > 0 at hi
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if mid in (lo, hi):
            break
        if _tnk_g2(_tnk_curve(np.array([mid])))[0] <= 0:
            lo = mid
        else:
            hi = mid
    return _tnk_curve(np.array([lo]))[0]


class TNK(ConstrainedProblem):
    """TNK (Tanaka 1995): f1 = x1, f2 = x2, subject to x1^2 + x2^2 - 1 - 0.1 cos(16 atan(x1/x2)) >= 0
    and (x1 - 0.5)^2 + (x2 - 0.5)^2 <= 0.5, x1 in [0, pi], x2 in [1e-30, pi] (pymoo's bounds,
    keeping x2 off zero). CV as pymoo scales it: -(x1^2 + x2^2 - 1 - 0.1 cos(16 atan(x1/x2))) and
    2 ((x1 - 0.5)^2 + (x2 - 0.5)^2) - 1.

    pareto_front(n): the front lies on the first constraint's boundary, in pieces. The boundary is
    sampled at max(20000, 50 n) evenly spaced polar angles, the points inside the second
    constraint's disc kept and the dominated ones dropped, and n of them picked evenly by arc
    length within the pieces (pymoo reads a stored set instead). The problem is symmetric in x1
    and x2; ideal and nadir points come from the two ends, found by bisection.
    """

    def __init__(self) -> None:
        super().__init__(2, 2, [0.0, 1e-30], [np.pi, np.pi], n_constr=2)

    def _evaluate(self, X: FloatArray) -> Tuple[FloatArray, FloatArray]:
        x1, x2 = X[:, 0], X[:, 1]
        G = np.column_stack(
            [-(np.square(x1) + np.square(x2) - 1.0 - 0.1 * np.cos(16.0 * np.arctan(x1 / x2))), _tnk_g2(X)]
        )
        return np.column_stack([x1, x2]), G

    def pareto_front(self, n: int = 100) -> FloatArray:
        n = _positive_count(n)
        P = _tnk_curve(np.linspace(0.0, np.pi / 2, _dense(n)))
        index = np.flatnonzero((_tnk_g2(P) <= 0) & (P > 0).all(axis=1))
        index = index[_first_front_2d(P[index])]
        pieces = np.cumsum(np.concatenate([[0], np.diff(index) != 1]))
        # the sample runs with phi, so from the largest f1 to the smallest: reverse for f1 ascending
        return arc_length_pick(P[index][::-1], pieces[::-1], n)

    def ideal_point(self) -> FloatArray:
        a = _tnk_end()[0]
        return np.array([a, a])

    def nadir_point(self) -> FloatArray:
        b = _tnk_end()[1]
        return np.array([b, b])


# OSY's Pareto-optimal set (Deb 2001, after Osyczka & Kundu 1995): x4 = x6 = 0 throughout,
# five pieces, each along some active constraints; each tuple gives x1, x2, x3, x5 as
# functions of a parameter t in [0, 1]. Ranges run a little past the pieces' meeting points,
# and the dominated overhang is dropped.
_OSY_PIECES = (
    lambda t: (np.full_like(t, 5.0), np.ones_like(t), 1 + 4 * t, np.full_like(t, 5.0)),
    lambda t: (np.full_like(t, 5.0), np.ones_like(t), 1 + 4 * t, np.ones_like(t)),
    lambda t: (4 + t, (4 + t - 2) / 3, np.ones_like(t), np.ones_like(t)),
    lambda t: (np.zeros_like(t), np.full_like(t, 2.0), 1 + 4 * t, np.ones_like(t)),
    lambda t: (t, 2 - t, np.ones_like(t), np.ones_like(t)),
)


class OSY(ConstrainedProblem):
    """OSY (Osyczka & Kundu 1995): f1 = -(25 (x1 - 2)^2 + (x2 - 2)^2 + (x3 - 1)^2 + (x4 - 4)^2
    + (x5 - 1)^2), f2 = sum(x_i^2), subject to x1 + x2 >= 2, x1 + x2 <= 6, x2 - x1 <= 2,
    x1 - 3 x2 <= 2, (x3 - 3)^2 + x4 <= 4, (x5 - 3)^2 + x6 >= 4, with x1, x2, x6 in [0, 10],
    x3, x5 in [1, 5], x4 in [0, 6]. CV as pymoo scales it: -(x1 + x2 - 2) / 2,
    -(6 - x1 - x2) / 6, -(2 - x2 + x1) / 2, -(2 - x1 + 3 x2) / 2, -(4 - (x3 - 3)^2 - x4) / 4,
    -((x5 - 3)^2 + x6 - 4) / 4.

    pareto_front(n): the five pieces of the Pareto-optimal set Deb (2001) gives, x4 = x6 = 0 and
    (x1, x2, x3, x5) = (5, 1, 1..5, 5), (5, 1, 1..5, 1), (4.056..5, (x1 - 2)/3, 1, 1),
    (0, 2, 1..3.732, 1), (0..1, 2 - x1, 1, 1), each sampled at max(20000, 50 n) / 5 points, their
    images with the dominated ones dropped, and n of them picked evenly by arc length within the
    pieces (pymoo reads a stored set instead). Ideal (-274, 4) and nadir (-42, 76) are exact.
    """

    def __init__(self) -> None:
        super().__init__(6, 2, [0.0, 0.0, 1.0, 0.0, 1.0, 0.0], [10.0, 10.0, 5.0, 6.0, 5.0, 10.0], n_constr=6)

    def _evaluate(self, X: FloatArray) -> Tuple[FloatArray, FloatArray]:
        x1, x2, x3, x4, x5, x6 = X.T
        f1 = -(25 * (x1 - 2) ** 2 + (x2 - 2) ** 2 + (x3 - 1) ** 2 + (x4 - 4) ** 2 + (x5 - 1) ** 2)
        f2 = np.sum(np.square(X), axis=1)
        G = np.column_stack(
            [
                (x1 + x2 - 2.0) / 2.0,
                (6.0 - x1 - x2) / 6.0,
                (2.0 - x2 + x1) / 2.0,
                (2.0 - x1 + 3.0 * x2) / 2.0,
                (4.0 - (x3 - 3.0) ** 2 - x4) / 4.0,
                ((x5 - 3.0) ** 2 + x6 - 4.0) / 4.0,
            ]
        )
        return np.column_stack([f1, f2]), -G

    def _pareto_set_pieces(self, m: int) -> Tuple[FloatArray, FloatArray]:
        """m decision vectors along each of the five pieces, and each row's piece number."""
        t = np.linspace(0.0, 1.0, m)
        X = np.vstack(
            [
                np.column_stack([x1, x2, x3, np.zeros_like(t), x5, np.zeros_like(t)])
                for x1, x2, x3, x5 in (piece(t) for piece in _OSY_PIECES)
            ]
        )
        return X, np.repeat(np.arange(len(_OSY_PIECES)), m)

    def pareto_front(self, n: int = 100) -> FloatArray:
        n = _positive_count(n)
        X, piece = self._pareto_set_pieces(_dense(n) // len(_OSY_PIECES))
        F = self._evaluate(X)[0]
        keep = _first_front_2d(F)
        F, piece, position = F[keep], piece[keep], np.flatnonzero(keep)
        order = np.argsort(F[:, 0], kind="stable")
        F, piece, position = F[order], piece[order], position[order]
        # a new piece wherever neighbours in f1 are not neighbours along one piece's sample
        breaks = (piece[1:] != piece[:-1]) | (np.abs(np.diff(position)) != 1)
        return arc_length_pick(F, np.cumsum(np.concatenate([[0], breaks])), n)

    def ideal_point(self) -> FloatArray:
        return np.array([-274.0, 4.0])

    def nadir_point(self) -> FloatArray:
        return np.array([-42.0, 76.0])
