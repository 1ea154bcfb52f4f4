"""Plain NumPy transcription of stepjolt (cyclic integer mutation), the oracle of the tests."""

import numpy as np

from .unpack import unpack2

MESSAGES = {
    "array": "error in stepjolt: FieldDR must be an array in 'stepjolt'. (区域描述器FieldDR必须是numpy array类型矩阵。)",
    "pm": "error in stepjolt: Pm must be in [0,1]. (变异概率Pm必须在[0, 1]之间。)",
    "rows": "error in stepjolt: FieldDR must be a matrix with 2 rows. (区域描述器FieldDR必须有2行。)",
    "agree": "error in stepjolt: FieldDR must be agree with OldChrom. (区域描述器FieldDR的列数必须等于旧种群的列数。)",
}


def stepjolt(OldChrom, FieldDR, Pm=None, params3=None, params4=None):
    if type(FieldDR) is not np.ndarray:
        raise RuntimeError(MESSAGES["array"])
    Nind, Lind = unpack2(OldChrom.shape)
    mF, Nvar = unpack2(FieldDR.shape)
    if Pm is None or Pm is np.nan:
        Pm = 0.7 / Nvar if Nvar != 0 else float("inf")  # floating point: 0.7 / 0 is infinity
    Pm = float(Pm)
    if Pm > 1 or Pm < 0:
        raise RuntimeError(MESSAGES["pm"])
    if mF != 2:
        raise RuntimeError(MESSAGES["rows"])
    if Lind != Nvar:
        raise RuntimeError(MESSAGES["agree"])
    lb = FieldDR[0].astype("float64")
    ub = FieldDR[1].astype("float64")
    BaseV = ub - lb
    BaseM = BaseV * np.ones((Nind, 1)).astype("int64") + 1
    diff = OldChrom - lb
    R1 = np.random.rand(Nind, Nvar)
    R2 = np.random.rand(Nind, Nvar)
    step = np.ceil(R2 * (BaseM - 1)).astype("int64")
    tmp = diff + (R1 < Pm) * step
    return (np.remainder(tmp, BaseM) * np.sign(tmp) + lb).astype("int64")
