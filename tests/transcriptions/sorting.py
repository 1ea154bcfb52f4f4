"""Plain NumPy transcriptions of paretosweep and paretolayers, the oracle of their tests.

They follow the operators' documented steps one NumPy call at a time (an O(N^2) elimination
sweep and level-by-level passes), with the behaviour evolab chose where the steps fail: an
empty population returns empty results.
"""

import numpy as np

from transcriptions.pareto import fitness_from_counts, screening


def paretosweep(ObjV, LegV=None):
    sizes, LegV, exIdx = screening("paretosweep", ObjV, LegV)
    aliveSign = np.array([1] * sizes)
    aliveSign[exIdx] = 0
    for i in range(ObjV.shape[0]):
        if aliveSign[i] == 1:
            indi = ObjV[i]
            currentIdx = np.where(aliveSign == 1)[0]
            ObjVs = ObjV[currentIdx]
            idx = np.where(np.all(indi <= ObjVs, axis=1) & np.any(indi < ObjVs, axis=1))[0]
            aliveSign[currentIdx[idx]] = 0
    aliveIdx = np.where(aliveSign == 1)[0]
    snp = sizes * np.ones((sizes, 1))
    snp[aliveIdx] = 0
    FitnV = fitness_from_counts(sizes, snp, LegV, exIdx)
    return [FitnV, aliveIdx]


def paretolayers(ObjV, needLevel=None, LegV=None):
    if ObjV.dtype == "object":
        raise RuntimeError(
            "error in paretolayers: The dtype of ObjV must not be object. (ObjV的元素不能为大数的object类型)"
        )
    if needLevel is None:
        needLevel = 5
    sizes, LegV, exIdx = screening("paretolayers", ObjV, LegV)
    levels = np.ones((sizes, 1))
    levelFlag = np.array([0] * sizes)
    levels[exIdx] = 0
    for count in range(1, needLevel + 1):
        currentIdxs = np.where(levels == count)[0]
        if len(currentIdxs) == 0:
            break
        currentObjV = ObjV[currentIdxs]
        for i in currentIdxs:
            indi = ObjV[i]
            idx = np.where(np.all(indi <= currentObjV, axis=1) & np.any(indi < currentObjV, axis=1))[0]
            levels[currentIdxs[idx]] = count + 1
            levelFlag[i] = 1
    idx = np.where(levelFlag == 0)[0]
    if len(idx) > 0:
        levels[idx] = np.max(levels) + 1
    FitnV = sizes / levels
    return [FitnV, levels]
