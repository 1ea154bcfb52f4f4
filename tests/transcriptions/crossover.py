"""Plain NumPy transcription of multicross, the oracle of the crossover tests.

It follows the documented steps one pair at a time: the same two np.random.rand calls, the
same pairing, eligible positions, Fisher-Yates steps and cut points.
"""

import numpy as np


def _error(english, chinese):
    return RuntimeError("error in multicross: " + english + " (" + chinese + ")")


MSG_CHROM = (
    "OldChrom must be a two-dimensional numpy array of numbers.",
    "种群染色体矩阵OldChrom必须是二维的数值型numpy数组。",
)
MSG_XOVR = ("XOVR must be in [0,1].", "交叉概率XOVR必须在[0, 1]之间。")
MSG_NPT = ("Npt must be a non-negative int.", "交叉点数Npt必须是非负的int类型整数。")
MSG_FLAG = ("SurrogateFlag must be 0 or 1.", "减少代理标记SurrogateFlag必须是0或1。")


def message(msg):
    return str(_error(*msg))


def differ(a, b):
    """Positions where two rows differ: unequal values, two NaNs counting as equal."""
    same = a == b
    if a.dtype.kind in "fc":
        same |= np.isnan(a) & np.isnan(b)
    return ~same


def pick(u, n):
    x = np.floor(u * n)
    if not x >= 0:
        return 0
    if x >= n:
        return n - 1
    return int(x)


def width(Npt, Lind):
    if Npt == 0:
        return 1 + Lind // 2
    return min(Npt, max(Lind - 1, 0))


def multicross(OldChrom, XOVR=0.7, Npt=1, SurrogateFlag=0):
    if type(OldChrom) is not np.ndarray or OldChrom.ndim != 2 or OldChrom.dtype.kind not in "biufc":
        raise _error(*MSG_CHROM)
    if XOVR is None:
        XOVR = 0.7
    elif isinstance(XOVR, (int, float)) or (isinstance(XOVR, np.generic) and XOVR.dtype.kind in "biuf"):
        try:
            XOVR = float(XOVR)
        except OverflowError:
            raise _error(*MSG_XOVR) from None
        if not 0 <= XOVR <= 1:
            raise _error(*MSG_XOVR)
    else:
        raise _error(*MSG_XOVR)
    if type(Npt) is not int or Npt < 0:
        raise _error(*MSG_NPT)
    if type(SurrogateFlag) is not int or SurrogateFlag not in (0, 1):
        raise _error(*MSG_FLAG)

    Nind, Lind = OldChrom.shape
    npairs = Nind // 2
    u_cross = np.random.rand(npairs)
    u_more = np.random.rand(npairs, width(Npt, Lind))
    NewChrom = OldChrom.copy()
    for p in range(npairs):
        if not u_cross[p] < XOVR:
            continue
        a, b = OldChrom[2 * p], OldChrom[2 * p + 1]
        pos = np.flatnonzero(differ(a, b)) if SurrogateFlag else np.arange(Lind)
        m = len(pos)
        if m < 2:
            continue
        v = u_more[p]
        if Npt == 0:
            c = 1 + pick(v[0], m - 1)
            t = min(c, m - c)
            for i in range(t):
                j = i + pick(v[1 + i], m - i)
                pos[i], pos[j] = pos[j], pos[i]
            swap = pos[:t]
        else:
            k = min(Npt, m - 1)
            gaps = list(range(m - 1))
            for i in range(k):
                j = i + pick(v[i], m - 1 - i)
                gaps[i], gaps[j] = gaps[j], gaps[i]
            cuts = [pos[g + 1] for g in sorted(gaps[:k])] + [Lind]
            swap = np.concatenate([np.arange(cuts[i], cuts[i + 1]) for i in range(0, k, 2)])
        NewChrom[2 * p, swap] = b[swap]
        NewChrom[2 * p + 1, swap] = a[swap]
    return NewChrom
