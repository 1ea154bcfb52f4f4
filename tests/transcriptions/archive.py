"""Plain NumPy transcriptions of the archive operators, the oracle of the tests.

They follow the operators' documented steps one NumPy call at a time, with the behaviours
evolab chose where those steps fail:
- archivemerge: an empty population merges nothing (no division by zero), the default
  frontIdx is an integer array, and accepted indices are kept as intp whatever the integer
  dtype of frontIdx (a uint64 entry would otherwise turn the list into floats);
- archivethin: the tie at the cut is refilled without replacement, and integer gaps and
  ranges are exact (no wrap-around in the column's own integer type).
"""

import numpy as np

MSG_ROWS = (
    "error in archivemerge: ObjV and FitnV must agree with Nind. "
    "(种群目标函数值矩阵ObjV和适应度列向量的行数必须和种群表现型矩阵Phen的行数(即种群个体数)相等。)"
)
MSG_PHEN = (
    "error in archivemerge: Phen and NDSet disagree. (种群表现型矩阵Phen的列数必须和帕累托最优集NDSet的列数相等。)"
)
MSG_OBJV = (
    "error in archivemerge: ObjV and NDSetObjV disagree. "
    "(种群目标函数值矩阵ObjV的列数必须和帕累托最优集目标函数矩阵NDSetObjV的列数相等。)"
)
MSG_FRONT = (
    "error in archivemerge: The frontIdx must be an array. (种群中非支配个体的索引frontIdx必须是numpy的array类型。)"
)
MSG_LEGV = (
    "error in archivemerge: LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)"
)
MSG_NUM = "error in archivethin: NUM must be int number bigger than 0. (NUM必须是一个大于0的整数。)"


def archivemerge(Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx=None, LegV=None):
    Nind = Phen.shape[0]
    if ObjV.shape[0] != Nind or FitnV.shape[0] != Nind:
        raise RuntimeError(MSG_ROWS)
    if Phen.shape[1] != NDSet.shape[1]:
        raise RuntimeError(MSG_PHEN)
    if ObjV.shape[1] != NDSetObjV.shape[1]:
        raise RuntimeError(MSG_OBJV)
    if frontIdx is None:
        frontIdx = np.array(range(ObjV.shape[0]), dtype=int)
    elif type(frontIdx) is not np.ndarray:
        raise RuntimeError(MSG_FRONT)
    aliveIdx = np.array(range(NDSet.shape[0])).astype(int)
    if LegV is not None:
        if type(LegV) is not np.ndarray or LegV.shape[1] != 1 or LegV.shape[0] != Nind:
            raise RuntimeError(MSG_LEGV)
        exIdx = np.where(LegV[frontIdx] == 0)[0]
        frontIdx = np.delete(frontIdx, exIdx)
    addIdx = np.array([]).astype(int)
    repnum = 0
    punish_weight = 1 / (1 + 1 / Nind) if Nind != 0 else None
    for i in frontIdx:
        indiObjV = ObjV[i]
        aliveNDSetObjV = NDSetObjV[aliveIdx]
        idx = np.where(np.all(indiObjV <= aliveNDSetObjV, 1) & np.any(indiObjV < aliveNDSetObjV, 1))[0]
        aliveIdx = np.delete(aliveIdx, idx, 0)
        aliveNDSetObjV = NDSetObjV[aliveIdx]
        if np.any(np.all(indiObjV == aliveNDSetObjV, 1)) == False:  # noqa: E712
            nums = len(np.where(np.all(indiObjV >= aliveNDSetObjV, 1) & np.any(indiObjV > aliveNDSetObjV, 1))[0])
            if nums == 0:
                addIdx = np.hstack([addIdx, np.asarray(i).astype(np.intp)])
            else:
                FitnV[i] *= 1 / (1 + nums / Nind)
        else:
            repnum += 1
            FitnV[i] *= punish_weight
    NDSet = np.vstack([NDSet[aliveIdx], Phen[addIdx]])
    NDSetObjV = np.vstack([NDSetObjV[aliveIdx], ObjV[addIdx]])
    return [FitnV, NDSet, NDSetObjV, repnum]


def _exact_integer_column(v):
    """Gaps and range + 1 of an ascending integer column, exact, as float64."""
    w = [int(x) for x in v]
    gaps = np.array([b - a for a, b in zip(w[:-1], w[1:])], dtype=np.float64)
    return gaps / np.float64(max(w) - min(w) + 1)


def crowding_distances(NDSetObjV):
    """Each row's distance: per objective, the gap between its two neighbours in that column's
    order over the column's range plus one; the rows at either end of a column infinite."""
    N = NDSetObjV.shape[0]
    dis = np.zeros(N)
    ends = []
    for i in range(NDSetObjV.shape[1]):
        idx = np.argsort(NDSetObjV[:, i], 0)
        v = NDSetObjV[idx, i]
        if v.dtype.kind in "iu" and len(v) > 0:
            diff = _exact_integer_column(v)
        else:
            diff = np.diff(v) / (np.max(v) - np.min(v) + 1)
        dis[idx[1:-1]] += diff[1:] + diff[:-1]
        ends += [idx[0], idx[-1]]
    dis[np.array(ends, dtype=np.intp)] = np.inf
    return dis


def archivethin(NDSet, NDSetObjV, NUM=None):
    if NUM is not None and NUM <= 0:
        raise RuntimeError(MSG_NUM)
    if NUM is None or NDSet.shape[0] <= NUM:
        return [NDSet, NDSetObjV]
    dis = crowding_distances(NDSetObjV)
    chooseIdx = np.argsort(-dis, 0)[:NUM]
    lastChoice = dis[chooseIdx[-1]]
    controversialIdx = np.where(dis[chooseIdx] == lastChoice)[0]
    sameKindIdx = np.where(dis == lastChoice)[0]
    chooseIdx = np.delete(chooseIdx, controversialIdx)
    chooseIdx = np.hstack([chooseIdx, np.random.choice(sameKindIdx, len(controversialIdx), replace=False)])
    return [NDSet[chooseIdx, :], NDSetObjV[chooseIdx, :]]
