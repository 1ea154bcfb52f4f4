"""Plain NumPy transcriptions of the Pareto ranking operators, the oracle of the tests.

They follow the operators' documented steps one NumPy call at a time, with the behaviours
evolab chose where the steps fail (an empty population returns empty results).
"""

import numpy as np


def screening(name, ObjV, LegV, at_sizes=lambda sizes: None):
    """Screening steps 1 to 7; `at_sizes(sizes)` runs between steps 2 and 3."""
    if ObjV.dtype == "object":
        raise RuntimeError(
            "error in " + name + ": The dtype of ObjV must not be object. (ObjV的元素不能为大数的object类型)"
        )
    sizes = ObjV.shape[0]
    at_sizes(sizes)
    if LegV is None:
        LegV = np.ones((sizes, 1))
    # evolab also refuses a LegV of more dimensions with more or fewer entries than rows
    # (N x 1 x 2 would count each row twice as feasible).
    if type(LegV) is not np.ndarray or LegV.shape[1] != 1 or LegV.shape[0] != sizes or LegV.size != sizes:
        raise RuntimeError(
            "error in "
            + name
            + ": LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)"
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
    made = []  # snp and FitnV are made right after sizes is read
    sizes, LegV, exIdx = screening(
        "paretocount", ObjV, LegV, lambda sizes: made.extend([np.zeros((sizes, 1)), np.ones((sizes, 1))])
    )
    snp = made[0]
    feasible = np.where(LegV != 0)[0]
    ObjVs = ObjV[feasible]
    for i in range(ObjV.shape[0]):
        indi = ObjV[i]
        snp[i] = len(np.where(np.all(indi >= ObjVs, axis=1) & np.any(indi > ObjVs, axis=1))[0])
    idx = np.where(snp == 0)[0]
    FitnV = fitness_from_counts(sizes, snp, LegV, exIdx)
    return [FitnV, idx]
