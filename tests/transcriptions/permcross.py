"""Plain NumPy transcription of permcross (partially matched crossover), the oracle of the tests.

It follows the operator's documented steps one NumPy call at a time, with its own pass-by-pass
repair loop built on set intersections. Where the steps fail, it does what evolab chose: a
population without genes (no columns) has no differing positions, so nothing is exchanged; and
a pair of permutations is repaired by position, so that a code 0 is repaired like any other
(the product masks of the steps cannot tell a gene 0 from the other part's positions).
"""

import numpy as np

from .unpack import unpack2

XOVR_MESSAGE = "error in permcross: XOVR must be in [0,1]. (交叉概率XOVR必须在[0, 1]之间。)"


def _repair(NewChrom, a, b, m, cl):
    """Resolve the duplicates of child a against its block, at most cl passes; the
    replacements come from child b, whose block holds the genes of parent a."""
    for _ in range(cl):
        kept = NewChrom[a] * m
        block = NewChrom[a] * ~m
        same = np.intersect1d(np.setdiff1d(kept, 0), np.setdiff1d(block, 0)).reshape(-1, 1)
        idx1 = np.where(kept == same)[1]
        if len(idx1) == 0:
            break
        idx2 = np.where(block == same)[1]
        NewChrom[a, idx1] = NewChrom[b, idx2]


def _repair_by_position(NewChrom, a, b, m, cl):
    """The same repair for a pair of permutations, with the kept part and the block told apart
    by position, so that the code 0 is repaired like any other code."""
    for _ in range(cl):
        row = NewChrom[a]
        same = np.intersect1d(row[m], row[~m]).reshape(-1, 1)
        idx1 = np.where((row == same) & m)[1]
        if len(idx1) == 0:
            break
        idx2 = np.where((row == same) & ~m)[1]
        NewChrom[a, idx1] = NewChrom[b, idx2]


def _is_permutation(row):
    # Counted in native byte order: NumPy's hashed np.unique misreads non-native complex values
    # (its results hold values the row does not), so it miscounts the codes of such a row.
    if isinstance(row, np.ndarray) and not row.dtype.isnative:
        row = row.astype(row.dtype.newbyteorder("="))
    return len(np.unique(row)) == len(row)


def permcross(OldChrom, XOVR=0.7):
    if OldChrom.shape[0] < 2:
        return OldChrom
    Nind, Lind = unpack2(OldChrom.shape)
    if XOVR is None or np.isnan(XOVR):
        XOVR = 0.7
    if XOVR < 0 or XOVR > 1:
        raise RuntimeError(XOVR_MESSAGE)
    Xops = int(np.floor(Nind / 2))
    DoCross = np.random.rand(1, Xops)[0] < XOVR
    odd = np.arange(1, Nind, 2) - 1
    even = np.arange(2, Nind + 1, 2) - 1
    Mask = np.cumsum(OldChrom[odd] != OldChrom[even], axis=1)
    D = Mask[:, -1] if Lind > 0 else np.zeros(Xops, dtype=Mask.dtype)
    xsites1 = np.ceil(D * np.random.rand(1, Xops)[0])
    tmp = xsites1 + np.ceil((D - 1) * np.random.rand(1, Xops)[0]) * DoCross - 1
    tmpx = D.copy()
    sameidx = np.where(tmpx == 0)
    tmpx[sameidx] = tmp[sameidx]
    xsites2 = np.remainder(tmp, tmpx) * np.sign(tmp) + 1
    ones = np.ones((1, Lind))
    Mask = (xsites1.reshape(-1, 1) * ones < Mask) == (xsites2.reshape(-1, 1) * ones < Mask)
    NewChrom = OldChrom * 0
    NewChrom[odd] = OldChrom[odd] * Mask + OldChrom[even] * ~Mask
    NewChrom[even] = OldChrom[odd] * ~Mask + OldChrom[even] * Mask
    if (Nind % 2) * np.sign(Nind):
        NewChrom[-1] = OldChrom[-1]
    for i in range(Nind // 2):
        a, b = 2 * i, 2 * i + 1
        m = Mask[i]
        cl = len(np.where(m == False)[0])  # noqa: E712 (the count of false entries)
        repair = _repair_by_position if _is_permutation(OldChrom[a]) and _is_permutation(OldChrom[b]) else _repair
        repair(NewChrom, a, b, m, cl)
        repair(NewChrom, b, a, m, cl)
    return NewChrom
