"""Point sets the Pareto fronts are built from."""

from __future__ import annotations

from collections.abc import Sequence
from math import comb
from typing import Tuple

import numpy as np
from numpy.typing import NDArray


def simplex_partitions(n_obj: int, n: int) -> int:
    """The largest number of partitions H >= 1 whose Das-Dennis lattice, C(H + M - 1, M - 1)
    points, does not exceed n (H = 1, the M corners, when even that exceeds n)."""
    H = 1
    while comb(H + 1 + n_obj - 1, n_obj - 1) <= n:
        H += 1
    return H


def das_dennis(n_obj: int, H: int) -> NDArray[np.float64]:
    """Every point of the unit simplex whose coordinates are multiples of 1/H (Das & Dennis 1998),
    in lexicographic order of the coordinates, largest first."""
    return das_dennis_counts(n_obj, H) / H


def das_dennis_counts(n_obj: int, H: int) -> NDArray[np.int64]:
    """The integer compositions of H into n_obj parts, in the order das_dennis uses."""
    if n_obj == 1:
        return np.array([[H]], dtype=np.int64)
    rows = []
    for first in range(H, -1, -1):
        rest = das_dennis_counts(n_obj - 1, H - first)
        rows.append(np.column_stack([np.full(len(rest), first, dtype=np.int64), rest]))
    return np.vstack(rows)


def regions_linspace(regions: Sequence[Tuple[float, float]], n: int) -> NDArray[np.float64]:
    """n points over disjoint intervals: n // len(regions) evenly spaced in each, both ends
    included, the remainder going one each to the first intervals."""
    k = len(regions)
    counts = [n // k + (i < n % k) for i in range(k)]
    return np.concatenate([np.linspace(a, b, c) for (a, b), c in zip(regions, counts)])


def arc_length_pick(P: NDArray[np.float64], pieces: NDArray[np.int64], n: int) -> NDArray[np.float64]:
    """n rows of the dense curve sample P spread evenly by arc length; rows of P with different
    piece labels belong to disconnected pieces, and the gap between pieces does not count."""
    step = np.linalg.norm(np.diff(P, axis=0), axis=1)
    step[pieces[1:] != pieces[:-1]] = 0.0
    s = np.concatenate([[0.0], np.cumsum(step)])
    idx = np.searchsorted(s, np.linspace(0.0, s[-1], n))
    return P[np.minimum(idx, len(P) - 1)]


def union_linspace(regions: Sequence[Tuple[float, float]], n: int) -> NDArray[np.float64]:
    """n points evenly spaced along the union of disjoint, increasing intervals as if the gaps
    were closed up, both outer ends included; a point on a closed-up gap goes to the end of the
    interval before it."""
    lengths = np.array([b - a for a, b in regions])
    starts = np.concatenate([[0.0], np.cumsum(lengths)[:-1]])
    t = np.linspace(0.0, lengths.sum(), n)
    which = np.clip(np.searchsorted(starts, t, side="left") - 1, 0, len(regions) - 1)
    lefts = np.array([a for a, _ in regions])
    return np.minimum(lefts[which] + (t - starts[which]), np.array([b for _, b in regions])[which])
