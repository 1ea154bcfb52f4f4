"""Plain NumPy transcription of locusvec, the oracle of its tests."""

import numpy as np

MSG_COUNT = "error in locusvec: The number of input params must be 1 or 2. (函数传入参数必须是1个或2个。)"
MSG_LIND = "error in locusvec: The type of Lind must be int. (染色体长度Lind的类型必须是int。)"
MSG_FIRST = (
    "error in locusvec: The type of the 1st param must be int or a numpy array. "
    "(函数的第一个传入参数必须是int或numpy的array类型。)"
)
MSG_DIMS = "error in locusvec: Vector dimensions must agree. (染色体长度Lind和染色体各片段的长度之和不相等。)"


def locusvec(*params):
    if len(params) > 2 or len(params) < 1:
        raise RuntimeError(MSG_COUNT)
    if len(params) == 1:
        if type(params[0]) is not int:
            raise RuntimeError(MSG_LIND)
        Lind = params[0]
        SegLen = np.array(np.ones((Lind, 1)).T)
        Base = np.array(2 * np.ones((Lind, 1)).T)
    else:
        if type(params[0]) is int:
            SegLen = np.array(np.ones((params[0], 1)).T)
        elif type(params[0]) is np.ndarray:
            SegLen = params[0]
        else:
            raise RuntimeError(MSG_FIRST)
        Lind = np.sum(SegLen)
        Base = params[1]
        if type(Base) is int:
            Base = np.array(Base * np.ones((SegLen.shape[1], 1)).T)
    if Lind != np.sum(SegLen) or SegLen.shape[1] != Base.shape[1]:
        raise RuntimeError(MSG_DIMS)
    BaseV = []
    for i in range(SegLen.shape[1]):
        for _j in range(int(SegLen[0][i])):
            BaseV.append(Base[0][i])
    return np.array([BaseV]).astype("int64")
