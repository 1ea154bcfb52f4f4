from typing import Any, Optional

import numpy as np
from numpy.typing import ArrayLike, NDArray

def digitdecode(
    Chrom: ArrayLike,
    SegLen: ArrayLike,
    FieldDR: ArrayLike,
    BaseV: Optional[ArrayLike] = None,
    Gray: Any = False,
) -> NDArray[np.float64]:
    """digitdecode: the real values of binary, Gray or base-b chromosome segments.

    Call forms: Phen = digitdecode(Chrom, SegLen, FieldDR), digitdecode(Chrom, SegLen, FieldDR,
    BaseV), digitdecode(Chrom, SegLen, FieldDR, BaseV, Gray).

    Parameters:
        Chrom: Nind x Lind of any real dtype; every gene an integer from 0 to its base - 1.
        SegLen: the lengths of the consecutive segments, one per variable: a positive int (all
            equal) or a one-dimensional array or 1 x Nvar row of positive integers; they add up to Lind.
        FieldDR: 2 x Nvar, row 0 lb, row 1 ub, finite with lb <= ub and ub - lb finite.
        BaseV: each gene's base, an integer from 2 to 2^53: an int for all genes, or a
            one-dimensional array or 1 x Lind row (locusvec makes one); None (default): all 2.
        Gray: tested for truth; true decodes Gray code, which needs every base 2. Default False.

    Result: a new Nind x Nvar float64 array. The first gene of a segment is the most
    significant. Gray digits become binary first: b_0 = g_0, b_k = b_(k-1) xor g_k. The
    segment's integer by Horner's rule in float64, n = n * b_k + d_k (with equal bases
    sum d_k * b^(len-1-k)); its largest value top = the product of the bases - 1 (b^len - 1),
    by the same rule; value = min(lb + (ub - lb) * (n / top), ub). n and top are exact while a
    segment holds at most 2^53 values.

    Errors (RuntimeError, in this order): Chrom not a two-dimensional matrix of real numbers;
    a malformed SegLen; FieldDR not 2 x Nvar of real numbers; SegLen and FieldDR disagreeing in
    Nvar; lengths not adding up to Lind; bounds not finite, inverted or too far apart; a
    malformed BaseV; Gray with a base other than 2; a segment with more values than float64
    counts; a gene that is not an integer from 0 to its base - 1.
    Draws: none. Arguments are not written. Cost: O(Nind * Lind).
    """
