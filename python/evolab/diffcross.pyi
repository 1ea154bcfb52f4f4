from typing import Any, Optional

import numpy as np
from numpy.typing import ArrayLike, NDArray

def diffcross(
    Chrom: NDArray[Any],
    FieldDR: NDArray[Any],
    F: float = 0.5,
    CR: float = 0.9,
    varTypes: Optional[ArrayLike] = None,
) -> NDArray[np.float64]:
    """diffcross: differential evolution's mutation and binomial crossover (DE/rand/1/bin).

    For every row (the target) one trial row: three rows r1, r2, r3, distinct and different from
    the target, give the mutant x[r1] + F (x[r2] - x[r3]); binomial crossover takes the mutant's
    gene with probability CR, and always at the random position jrand. A mutant gene below lb
    becomes (lb + target gene) / 2, one above ub (ub + target gene) / 2 (as SHADE repairs).
    Integer variables are then rounded to the nearest integer (ties to even) and clipped to the
    integers of their range.

    Call forms: diffcross(Chrom, FieldDR), diffcross(Chrom, FieldDR, F),
    diffcross(Chrom, FieldDR, F, CR), diffcross(Chrom, FieldDR, F, CR, varTypes).

    Parameters:
        Chrom: the Nind x Nvar population (Nind >= 4), exactly a two-dimensional ndarray of any
            real numeric dtype, layout and byte order; every gene within FieldDR.
        FieldDR: 2 x Nvar, row 0 the lower bounds lb, row 1 the upper bounds ub, both included
            (as rangespec makes it); finite, lb <= ub.
        F: scale factor, in [0, 2]; default 0.5.
        CR: crossover probability, in [0, 1]; default 0.9.
        varTypes: Nvar values, 0 real and 1 integer; None (default): all real.

    Returns:
        NewChrom, the new Nind x Nvar float64 array of trials (integer variables hold integral
        values). Chrom is not written.

    Draws: every call that passes the checks makes two draws from NumPy's global generator:
    R = np.random.rand(Nind, 4): for row i, r1 = floor(R[i, 0] (Nind - 1)), r2 = floor(R[i, 1]
    (Nind - 2)), r3 = floor(R[i, 2] (Nind - 3)), each moved past the rows already taken (i, r1,
    r2) in ascending order, and jrand = floor(R[i, 3] Nvar); then C = np.random.rand(Nind, Nvar):
    gene j takes the mutant where C[i, j] < CR or j = jrand.

    Errors (RuntimeError, in this order, all before any draw): Chrom not a two-dimensional real
    numeric ndarray; FieldDR not a 2 x Nvar real numeric ndarray; Chrom with fewer than 4 rows;
    F outside [0, 2]; CR outside [0, 1]; varTypes not Nvar values of 0 or 1; bounds not finite
    or lb > ub; an integer variable whose range holds no integer; a gene of Chrom NaN or outside
    its bounds. Also when np.random.rand returns anything but float64 values in [0, 1) of the
    shape asked for.
    """
