"""The powers of sbxcross and polyjolt, x^y for bases x >= 0 and one finite exponent y, in plain
NumPy: the same IEEE additions, multiplications and divisions in the same order, so the values
are the operators' bit for bit on every processor.

Integer exponents 2 <= |y| <= 128 (and y = -1): binary powering of x (of 1 / x for y < 0) from
the lowest bit of |y| up. Roots 1 / 2^j, j = 1 .. 6: j square roots. Other exponents: x^y = exp(y log x) with log x and y log x carried as
sums of two doubles (Dekker's exact product and sum); log and exp by fdlibm's reductions and
polynomials.
"""

import numpy as np

LN2_HI = 6.93147180369123816490e-01
LN2_LO = 1.90821492927058770002e-10
INV_LN2 = 1.44269504088896338700e00
SQRT_HALF = 0.70710678118654752440
SPLIT = 134217729.0  # 2^27 + 1
OVERFLOW = 7.09782712893383973096e02
UNDERFLOW = -7.45133219101941108420e02
LG = (
    6.666666666666735130e-01,
    3.999999999940941908e-01,
    2.857142874366239149e-01,
    2.222219843214978396e-01,
    1.818357216161805012e-01,
    1.531383769920937332e-01,
    1.479819860511658591e-01,
)
P = (
    1.66666666666666019037e-01,
    -2.77777777770155933842e-03,
    6.61375632143793436117e-05,
    -1.65339022054652515390e-06,
    4.13813679705723846039e-08,
)


def _split(a):
    c = SPLIT * a
    hi = c - (c - a)
    return hi, a - hi


def _log(x):
    """log x as Lh + Ll."""
    Lg1, Lg2, Lg3, Lg4, Lg5, Lg6, Lg7 = LG
    m, e = np.frexp(x)
    low = m < SQRT_HALF
    m = np.where(low, m * 2.0, m)
    k = (e - low).astype(np.float64)
    f = m - 1.0
    s = f / (2.0 + f)
    z = s * s
    w = z * z
    R = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7))) + w * (Lg2 + w * (Lg4 + w * Lg6))
    hh = 0.5 * f * f
    v = s * (hh + R)
    a = k * LN2_HI
    Lh = a + f
    b = Lh - a
    return Lh, ((a - (Lh - b)) + (f - b)) + ((v - hh) + k * LN2_LO)


def power(x, y):
    """x ** y elementwise, as the operators raise their bases (x a float64 array, y a float)."""
    x = np.asarray(x, dtype=np.float64)
    y = float(y)
    if y == 1.0:
        return x.copy()
    if y == np.trunc(y) and abs(y) <= 128.0:
        with np.errstate(all="ignore"):
            b = 1.0 / x if y < 0 else x
            n, acc = int(abs(y)), None
            while True:
                if n & 1:
                    acc = b if acc is None else acc * b
                n >>= 1
                if not n:
                    return acc
                b = b * b
    if y in [0.5**j for j in range(1, 7)]:
        with np.errstate(all="ignore"):
            for _ in range(round(-np.log2(y))):
                x = np.sqrt(x)
        return x
    if abs(y) < 2.0**995:
        yh, yl = _split(y)
    else:
        yh, yl = y, 0.0
    P1, P2, P3, P4, P5 = P
    with np.errstate(all="ignore"):
        Lh, Ll = _log(x)
        p = Lh * y
        lh, ll = _split(Lh)
        pe = ((lh * yh - p) + lh * yl + ll * yh) + ll * yl
        tl0 = pe + y * Ll
        th = p + tl0
        tl = tl0 - (th - p)
        tc = np.where(th < -746.0, -746.0, np.where(th > 710.0, 710.0, th))
        q = np.rint(tc * INV_LN2)
        hi = tc - q * LN2_HI
        lo = q * LN2_LO - tl
        r = hi - lo
        rr = r * r
        c = r - rr * (P1 + rr * (P2 + rr * (P3 + rr * (P4 + rr * P5))))
        e = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi)
        result = np.ldexp(e, np.nan_to_num(q).astype(np.int64))
        result = np.where(th > OVERFLOW, np.inf, result)
        result = np.where(th < UNDERFLOW, 0.0, result)
        result = np.where(x == 0.0, 0.0 if y > 0 else np.inf, result)
        result = np.where(x == np.inf, np.inf if y > 0 else 0.0, result)
        result = np.where(x < 0.0, np.nan, result)
        return np.where(np.isnan(x), x, result)
