"""Plain NumPy transcriptions of the Pareto ranking operators, the oracle of the tests.

They follow the operators' documented steps one NumPy call at a time, with the behaviours
evolab chose where the steps fail (an empty population returns empty results).
"""
import numpy as np


def screening(name, ObjV, LegV):
    if ObjV.dtype == "object":
        raise RuntimeError("error in " + name + ": The dtype of ObjV must not be object. (ObjV的元素不能为大数的object类型)")
    sizes = ObjV.shape[0]
    if LegV is None:
        LegV = np.ones((sizes, 1))
    if type(LegV) != np.ndarray or LegV.shape[1] != 1 or LegV.shape[0] != sizes:
        raise RuntimeError(
            "error in " + name + ": LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)"
        )
    inValidix = np.where(np.isnan(ObjV))[0]
    LegV[inValidix] = 0
    exIdx = np.where(LegV == 0)[0]
    return sizes, LegV, exIdx


def fitness_from_counts(sizes, snp, LegV, exIdx):
    FitnV = np.ones((sizes, 1))
    feasible = np.where(LegV != 0)[0]
    if len(FitnV[feasible]) > 0:
        FitnV[feasible] = len(feasible) / (snp[feasible] + 1)
    if sizes == 0:  # an empty population has no minimum: nothing to scale
        return FitnV
    FitnV[exIdx] = np.min(FitnV) * 0.1
    return FitnV


def paretocount(ObjV, LegV=None):
    sizes = ObjV.shape[0]
    sizes, LegV, exIdx = screening("paretocount", ObjV, LegV)
    snp = np.zeros((sizes, 1))
    feasible = np.where(LegV != 0)[0]
    ObjVs = ObjV[feasible]
    for i in range(ObjV.shape[0]):
        indi = ObjV[i]
        snp[i] = len(np.where(np.all(indi >= ObjVs, axis=1) & np.any(indi > ObjVs, axis=1))[0])
    idx = np.where(snp == 0)[0]
    FitnV = fitness_from_counts(sizes, snp, LegV, exIdx)
    return [FitnV, idx]
