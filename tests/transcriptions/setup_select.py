"""Plain NumPy transcriptions of the set-up operators (rangespec, popmake, digitdecode) and the
selections (tourselect, wheelselect, spanselect): the oracle of the tests, with the operators'
checks in their order and their texts."""

import operator
import warnings

import numpy as np

TWO53 = 2.0**53


def _msg(name, english, chinese):
    return f"error in {name}: {english} ({chinese})"


def _form(name):
    zh = {"lb": "下界lb", "ub": "上界ub"}.get(name, name)
    return _msg(
        "rangespec",
        f"{name} must be a number, a one-dimensional array or a 1 x Nvar row of real numbers.",
        f"{zh}必须是实数、实数一维数组或1 x Nvar的实数行向量。",
    )


def _fitness(name):
    return _msg(
        name,
        "FitnV must be a column (N x 1) or a one-dimensional array of real numbers.",
        "适应度FitnV必须是由实数组成的列向量(N x 1)或一维数组。",
    )


MESSAGES = {
    "rangespec": {
        **{k: _form(k) for k in ("lb", "ub", "lbin", "ubin", "varTypes")},
        "length": _msg(
            "rangespec",
            "lb, ub, lbin, ubin and varTypes must agree in length.",
            "lb、ub、lbin、ubin和varTypes的长度必须一致。",
        ),
        "nan": _msg("rangespec", "lb and ub must not hold NaN.", "下界lb和上界ub不能含有NaN。"),
        "flags": _msg("rangespec", "lbin and ubin must hold only 0 and 1.", "lbin和ubin的元素只能是0或1。"),
        "types": _msg(
            "rangespec", "varTypes must hold only 0 (real) and 1 (integer).", "varTypes的元素只能是0(实数)或1(整数)。"
        ),
        "inverted": "error in rangespec: lb must not exceed ub (variable {0}). (变量{0}的下界lb不能大于上界ub。)",
        "empty": "error in rangespec: The range of variable {0} is empty. (变量{0}的取值范围为空。)",
    },
    "popmake": {
        "encoding": _msg(
            "popmake",
            "Encoding must be 'real', 'discrete' or 'perm'.",
            "编码方式Encoding必须是'real'、'discrete'或'perm'。",
        ),
        "nind": _msg("popmake", "Nind must be a non-negative int.", "种群规模Nind必须是非负整数。"),
        "fielddr": _msg(
            "popmake",
            "Field must be a FieldDR, a 2 x Nvar matrix of real numbers, for the real encoding.",
            "实数编码时Field必须是区域描述器FieldDR，即2 x Nvar的实数矩阵。",
        ),
        "basev": _msg(
            "popmake",
            "Field must be a base vector (1 x Lind or one-dimensional) of integers from 1 to 2^53 for "
            "the discrete encoding.",
            "离散编码时Field必须是由1到2^53之间的整数组成的基数向量(1 x Lind或一维)。",
        ),
        "lind": _msg(
            "popmake",
            "Field must be the chromosome length, a non-negative int, for the perm encoding.",
            "排列编码时Field必须是染色体长度，即非负整数。",
        ),
        "types_only": _msg("popmake", "varTypes applies only to the real encoding.", "varTypes只适用于实数编码。"),
        "types": _msg(
            "popmake",
            "varTypes must be a number, a one-dimensional array or a 1 x Nvar row of 0 (real) and 1 "
            "(integer) agreeing with FieldDR.",
            "varTypes必须是由0(实数)和1(整数)组成、与FieldDR的列数一致的数、一维数组或1 x Nvar的行向量。",
        ),
        "finite": _msg("popmake", "The bounds in FieldDR must be finite.", "FieldDR中的边界必须是有限的数。"),
        "inverted": "error in popmake: The lower bound of variable {0} exceeds its upper bound. (变量{0}的下界大于上界。)",
        "wide": "error in popmake: The range of variable {0} is too wide for float64. (变量{0}的范围超出了float64。)",
        "no_integer": "error in popmake: The range of integer variable {0} holds no integer. (整数变量{0}的范围内没有整数。)",
        "draw": _msg(
            "popmake",
            "np.random.rand must return a float64 array of shape (Nind, Lind) with values in [0, 1).",
            "np.random.rand必须返回形状为(Nind, Lind)、取值在[0, 1)内的float64数组。",
        ),
    },
    "digitdecode": {
        "chrom": _msg(
            "digitdecode",
            "Chrom must be a two-dimensional matrix of real numbers.",
            "染色体矩阵Chrom必须是二维实数矩阵。",
        ),
        "seglen": _msg(
            "digitdecode",
            "SegLen must be a positive int, a one-dimensional array or a 1 x Nvar row of positive integers.",
            "片段长度SegLen必须是正整数，或由正整数组成的一维数组或1 x Nvar的行向量。",
        ),
        "fielddr": _msg(
            "digitdecode",
            "FieldDR must be a 2 x Nvar matrix of real numbers.",
            "区域描述器FieldDR必须是2 x Nvar的实数矩阵。",
        ),
        "nvar": _msg(
            "digitdecode",
            "SegLen and FieldDR must agree in the number of variables.",
            "SegLen的长度必须等于FieldDR的列数。",
        ),
        "lind": _msg(
            "digitdecode",
            "The segment lengths must add up to the number of columns of Chrom.",
            "各片段长度之和必须等于Chrom的列数。",
        ),
        "bounds": _msg(
            "digitdecode",
            "The bounds in FieldDR must be finite with lb <= ub and a finite width ub - lb.",
            "FieldDR的边界必须是有限的数，且lb <= ub、ub - lb有限。",
        ),
        "long": "error in digitdecode: The segment of variable {0} holds more values than float64 can count. "
        "(变量{0}的片段所能表示的值的个数超出了float64的范围。)",
        "basev": _msg(
            "digitdecode",
            "BaseV must be None, an int, a one-dimensional array or a 1 x Lind row of integers from 2 "
            "to 2^53, one per column of Chrom.",
            "基数向量BaseV必须是None、int，或由2到2^53之间的整数组成、长度等于Chrom列数的一维数组或1 x Lind的行向量。",
        ),
        "gray": _msg(
            "digitdecode", "Gray decoding needs binary genes (every base 2).", "格雷码解码要求所有基因的基数为2。"
        ),
        "gene": _msg(
            "digitdecode",
            "Every gene of Chrom must be an integer from 0 to its base - 1.",
            "Chrom的每个基因必须是0到其基数-1之间的整数。",
        ),
    },
    "tourselect": {
        "fitness": _fitness("tourselect"),
        "nsel": _msg("tourselect", "NSel must be a non-negative int.", "选择个数NSel必须是非负整数。"),
        "size": _msg("tourselect", "TourSize must be an int of at least 1.", "锦标赛规模TourSize必须是不小于1的整数。"),
        "nan": _msg("tourselect", "FitnV must not hold NaN.", "适应度FitnV不能含有NaN。"),
        "empty": _msg("tourselect", "FitnV must not be empty when NSel > 0.", "NSel大于0时适应度FitnV不能为空。"),
        "draw": _msg(
            "tourselect",
            "np.random.rand must return a float64 array of shape (NSel, TourSize) with values in [0, 1).",
            "np.random.rand必须返回形状为(NSel, TourSize)、取值在[0, 1)内的float64数组。",
        ),
    },
}
for _name in ("wheelselect", "spanselect"):
    MESSAGES[_name] = {
        "fitness": _fitness(_name),
        "nsel": _msg(_name, "NSel must be a non-negative int.", "选择个数NSel必须是非负整数。"),
        "finite": _msg(_name, "FitnV must hold finite numbers.", "适应度FitnV必须是有限的数。"),
        "negative": _msg(_name, "FitnV must not be negative.", "适应度FitnV不能为负数。"),
        "zero": _msg(_name, "FitnV must not be all zero.", "适应度FitnV不能全为0。"),
        "sum": _msg(_name, "The sum of FitnV must be finite.", "适应度FitnV之和必须是有限的数。"),
    }
MESSAGES["wheelselect"]["draw"] = _msg(
    "wheelselect",
    "np.random.rand must return a float64 array of shape (NSel,) with values in [0, 1).",
    "np.random.rand必须返回形状为(NSel,)、取值在[0, 1)内的float64数组。",
)
MESSAGES["spanselect"]["draw"] = _msg(
    "spanselect",
    "np.random.rand must return a float64 array of shape (1,) with a value in [0, 1).",
    "np.random.rand必须返回形状为(1,)、取值在[0, 1)内的float64数组。",
)


# ---- reading arguments ----


def real_array(x):
    """x as an array of real numbers (bool, integer or floating), or None."""
    try:
        a = np.asarray(x)
    except (ValueError, TypeError):
        return None
    return a if a.dtype.kind in "biuf" else None


def as_float64(a):
    """As float64, rounding as the cast does (a long double beyond its range becomes infinite)."""
    with warnings.catch_warnings(), np.errstate(over="ignore"):
        warnings.simplefilter("ignore")
        return a.astype(np.float64)


def vector(x):
    """(float64 values, is_scalar) of a number, a 1-D array or a 1 x n row; None otherwise."""
    a = real_array(x)
    if a is None:
        return None
    if a.ndim == 0:
        return as_float64(a.reshape(1)), True
    if a.ndim == 1:
        return as_float64(a), False
    if a.ndim == 2 and a.shape[0] == 1:
        return as_float64(a[0]), False
    return None


def column(x):
    """The N entries of an N x 1 column or a 1-D array (in its own dtype), or None."""
    a = real_array(x)
    if a is None:
        return None
    if a.ndim == 1:
        return a
    if a.ndim == 2 and a.shape[1] == 1:
        return a[:, 0]
    return None


def count(x, least):
    """A Python int (not bool) or NumPy integer, at least `least`; None otherwise."""
    if isinstance(x, (bool, np.bool_, float, np.floating)):
        return None
    try:
        n = operator.index(x)
    except TypeError:
        return None
    return n if least <= n <= np.iinfo(np.intp).max // 16 else None


def unit_draw(R, shape):
    """R is a float64 array of `shape` with values in [0, 1)."""
    return isinstance(R, np.ndarray) and R.dtype == np.float64 and R.shape == shape and bool(np.all((R >= 0) & (R < 1)))


def shaped_draw(R, shape):
    return isinstance(R, np.ndarray) and R.dtype == np.float64 and R.shape == shape


# ---- rangespec ----


def rangespec(lb, ub, lbin=None, ubin=None, varTypes=None):
    M = MESSAGES["rangespec"]
    vals = []
    for name, x, default in (
        ("lb", lb, None),
        ("ub", ub, None),
        ("lbin", lbin, 1.0),
        ("ubin", ubin, 1.0),
        ("varTypes", varTypes, 0.0),
    ):
        if default is not None and x is None:
            vals.append((np.array([default]), True))
            continue
        v = vector(x)
        if v is None:
            raise RuntimeError(M[name])
        vals.append(v)
    lengths = [len(v) for v, scalar in vals if not scalar]
    if len(set(lengths)) > 1:
        raise RuntimeError(M["length"])
    nvar = lengths[0] if lengths else 1
    lb, ub, lbin, ubin, types = [np.repeat(v, nvar) if scalar else v for v, scalar in vals]
    if np.any(np.isnan(lb)) or np.any(np.isnan(ub)):
        raise RuntimeError(M["nan"])
    if not (np.all((lbin == 0) | (lbin == 1)) and np.all((ubin == 0) | (ubin == 1))):
        raise RuntimeError(M["flags"])
    if not np.all((types == 0) | (types == 1)):
        raise RuntimeError(M["types"])
    integer = types == 1
    lo = np.where(
        integer, np.where(lbin == 1, np.ceil(lb), np.floor(lb) + 1), np.where(lbin == 1, lb, np.nextafter(lb, np.inf))
    )
    hi = np.where(
        integer, np.where(ubin == 1, np.floor(ub), np.ceil(ub) - 1), np.where(ubin == 1, ub, np.nextafter(ub, -np.inf))
    )
    for j in range(nvar):
        if lb[j] > ub[j]:
            raise RuntimeError(M["inverted"].format(j))
        if lo[j] > hi[j]:
            raise RuntimeError(M["empty"].format(j))
    return np.array([lo, hi], dtype=np.float64)


# ---- popmake ----


def popmake(Encoding, Nind, Field, varTypes=None):
    M = MESSAGES["popmake"]
    if type(Encoding) is not str or Encoding not in ("real", "discrete", "perm"):
        raise RuntimeError(M["encoding"])
    Nind = count(Nind, 0)
    if Nind is None:
        raise RuntimeError(M["nind"])
    if Encoding == "real":
        a = real_array(Field)
        if a is None or a.ndim != 2 or a.shape[0] != 2:
            raise RuntimeError(M["fielddr"])
        lb, ub = as_float64(a[0]), as_float64(a[1])
        nvar = len(lb)
        if varTypes is None:
            types = np.zeros(nvar)
        else:
            v = vector(varTypes)
            if v is None or (not v[1] and len(v[0]) != nvar):
                raise RuntimeError(M["types"])
            types = np.repeat(v[0], nvar) if v[1] else v[0]
            if not np.all((types == 0) | (types == 1)):
                raise RuntimeError(M["types"])
        if not (np.all(np.isfinite(lb)) and np.all(np.isfinite(ub))):
            raise RuntimeError(M["finite"])
        integer = types == 1
        lo, hi = np.ceil(lb), np.floor(ub)
        with np.errstate(over="ignore"):
            width = ub - lb
        for j in range(nvar):
            if lb[j] > ub[j]:
                raise RuntimeError(M["inverted"].format(j))
            if integer[j] and lo[j] > hi[j]:
                raise RuntimeError(M["no_integer"].format(j))
            with np.errstate(over="ignore"):
                integers = hi[j] - lo[j] + 1
            if not np.isfinite(integers if integer[j] else width[j]):
                raise RuntimeError(M["wide"].format(j))
        R = np.random.rand(Nind, nvar)
        if not unit_draw(R, (Nind, nvar)):
            raise RuntimeError(M["draw"])
        real = np.minimum(lb + width * R, ub)
        whole = np.minimum(lo + np.floor(R * (hi - lo + 1)), hi)
        return np.where(integer, whole, real)
    if Encoding == "discrete":
        v = None if isinstance(Field, bool) else vector(Field)
        if v is None or v[1]:
            raise RuntimeError(M["basev"])
        B = v[0]
        if not np.all((B >= 1) & (B <= TWO53) & (B == np.floor(B))):
            raise RuntimeError(M["basev"])
        if varTypes is not None:
            raise RuntimeError(M["types_only"])
        R = np.random.rand(Nind, len(B))
        if not unit_draw(R, (Nind, len(B))):
            raise RuntimeError(M["draw"])
        return np.minimum(np.floor(R * B), B - 1).astype(np.int64)
    Lind = count(Field, 0)
    if Lind is None:
        raise RuntimeError(M["lind"])
    if varTypes is not None:
        raise RuntimeError(M["types_only"])
    R = np.random.rand(Nind, Lind)
    if not shaped_draw(R, (Nind, Lind)):
        raise RuntimeError(M["draw"])
    return (np.argsort(R) + 1).astype(np.int64)


# ---- digitdecode ----


def digitdecode(Chrom, SegLen, FieldDR, BaseV=None, Gray=False):
    M = MESSAGES["digitdecode"]
    C = real_array(Chrom)
    if C is None or C.ndim != 2:
        raise RuntimeError(M["chrom"])
    Nind, Lind = C.shape
    s = None if isinstance(SegLen, bool) else vector(SegLen)
    if s is None or not np.all((s[0] >= 1) & (s[0] <= TWO53) & (s[0] == np.floor(s[0]))):
        raise RuntimeError(M["seglen"])
    F = real_array(FieldDR)
    if F is None or F.ndim != 2 or F.shape[0] != 2:
        raise RuntimeError(M["fielddr"])
    nvar = F.shape[1]
    if not s[1] and len(s[0]) != nvar:
        raise RuntimeError(M["nvar"])
    seg = np.repeat(s[0], nvar) if s[1] else s[0]
    if float(np.sum(seg)) != Lind:  # (float64 sum in order, as the running total)
        raise RuntimeError(M["lind"])
    lb, ub = as_float64(F[0]), as_float64(F[1])
    with np.errstate(over="ignore", invalid="ignore"):
        width = ub - lb
    for j in range(nvar):
        if not (np.isfinite(lb[j]) and np.isfinite(ub[j]) and lb[j] <= ub[j] and np.isfinite(width[j])):
            raise RuntimeError(M["bounds"])
    if BaseV is None:
        B = np.full(Lind, 2.0)
    else:
        b = None if isinstance(BaseV, bool) else vector(BaseV)
        if b is None or (not b[1] and len(b[0]) != Lind):
            raise RuntimeError(M["basev"])
        B = np.repeat(b[0], Lind) if b[1] else b[0]
        if not np.all((B >= 2) & (B <= TWO53) & (B == np.floor(B))):
            raise RuntimeError(M["basev"])
    if bool(Gray) and np.any(B != 2):
        raise RuntimeError(M["gray"])
    gray = bool(Gray)
    starts = np.concatenate([[0], np.cumsum(seg)]).astype(np.int64)
    tops = []
    for j in range(nvar):
        top = 0.0
        with np.errstate(over="ignore"):
            for k in range(starts[j], starts[j + 1]):
                top = top * B[k] + (B[k] - 1)
        if not np.isfinite(top):
            raise RuntimeError(M["long"].format(j))
        tops.append(top)
    D = as_float64(C)
    if not np.all((D >= 0) & (D < B) & (D == np.floor(D))):
        raise RuntimeError(M["gene"])
    Phen = np.empty((Nind, nvar))
    for j in range(nvar):
        n = np.zeros(Nind)
        bit = np.zeros(Nind)
        for k in range(starts[j], starts[j + 1]):
            d = D[:, k]
            if gray:
                bit = (bit != d).astype(np.float64)
                d = bit
            n = n * B[k] + d
        Phen[:, j] = np.minimum(lb[j] + (ub[j] - lb[j]) * (n / tops[j]), ub[j])
    return Phen


# ---- selections ----


def canonical(f):
    """Fitness in the type whose comparisons the operator uses: int64 or uint64 for integers,
    float64 for float16/32/64, long double as is."""
    if f.dtype.kind in "bi" or (f.dtype.kind == "u" and f.dtype.itemsize < 8):
        return f.astype(np.int64)
    if f.dtype.kind == "u":
        return f.astype(np.uint64)
    if f.dtype == np.longdouble and f.dtype.itemsize > 8:
        return f.astype(np.longdouble)
    return f.astype(np.float64)


def tourselect(FitnV, NSel, TourSize=2):
    M = MESSAGES["tourselect"]
    f = column(FitnV)
    if f is None:
        raise RuntimeError(M["fitness"])
    NSel = count(NSel, 0)
    if NSel is None:
        raise RuntimeError(M["nsel"])
    TourSize = count(TourSize, 1)
    if TourSize is None:
        raise RuntimeError(M["size"])
    f = canonical(f)
    if f.dtype.kind == "f" and np.any(np.isnan(f)):
        raise RuntimeError(M["nan"])
    N = len(f)
    if N == 0 and NSel > 0:
        raise RuntimeError(M["empty"])
    R = np.random.rand(NSel, TourSize)
    if not unit_draw(R, (NSel, TourSize)):
        raise RuntimeError(M["draw"])
    competitors = (R * N).astype(np.intp)
    if NSel == 0:
        return np.empty(0, dtype=np.intp)
    first_best = np.argmax(f[competitors], axis=1)  # the first drawn among equal fitness
    return competitors[np.arange(NSel), first_best].astype(np.intp)


def _wheel(name, FitnV, NSel):
    M = MESSAGES[name]
    f = column(FitnV)
    if f is None:
        raise RuntimeError(M["fitness"])
    NSel = count(NSel, 0)
    if NSel is None:
        raise RuntimeError(M["nsel"])
    w = as_float64(f)
    if not np.all(np.isfinite(w)):
        raise RuntimeError(M["finite"])
    if np.any(w < 0):
        raise RuntimeError(M["negative"])
    positive = np.flatnonzero(w > 0)
    if len(positive) == 0:
        raise RuntimeError(M["zero"])
    with np.errstate(over="ignore"):
        sums = np.cumsum(w)
    if not np.isfinite(sums[-1]):
        raise RuntimeError(M["sum"])
    return NSel, sums, positive[-1]


def wheelselect(FitnV, NSel):
    NSel, sums, last = _wheel("wheelselect", FitnV, NSel)
    R = np.random.rand(NSel)
    if not unit_draw(R, (NSel,)):
        raise RuntimeError(MESSAGES["wheelselect"]["draw"])
    rows = np.searchsorted(sums, R * sums[-1], side="right")
    return np.minimum(rows, last).astype(np.intp)


def spanselect(FitnV, NSel):
    NSel, sums, last = _wheel("spanselect", FitnV, NSel)
    R = np.random.rand(1)
    if not unit_draw(R, (1,)):
        raise RuntimeError(MESSAGES["spanselect"]["draw"])
    pointers = (R[0] + np.arange(NSel)) * (sums[-1] / NSel) if NSel else np.empty(0)
    rows = np.searchsorted(sums, pointers, side="right")
    return np.minimum(rows, last).astype(np.intp)
