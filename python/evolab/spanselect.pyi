import numpy as np
from numpy.typing import ArrayLike, NDArray

def spanselect(FitnV: ArrayLike, NSel: int) -> NDArray[np.intp]:
    """spanselect: stochastic universal sampling (Baker 1987), NSel equally spaced pointers.

    Call form: SelIdx = spanselect(FitnV, NSel).

    Parameters:
        FitnV: an N x 1 column or one-dimensional array of any real dtype, read as float64:
            finite, non-negative, not all zero, with a finite sum.
        NSel: the number of rows to pick, a non-negative int or NumPy integer (not a bool).

    Result: a new one-dimensional intp array of NSel row indices in ascending order (shuffle it,
    e.g. SelIdx[np.random.permutation(NSel)], where pairing by order matters). With
    S = np.cumsum(FitnV as float64), T = S[-1] and d = T / NSel, pointer k = (u + k) * d
    (k = 0 .. NSel - 1) picks the first row r with S[r] > pointer, never past the last row of
    positive fitness (rounding can bring the last pointer to T). Each row is picked floor or ceil
    of its expected count NSel * FitnV[r] / T; a row of zero fitness never.

    Draws: exactly one np.random.rand(1) per call that passes the checks (NSel = 0 too), looked
    up through np at the call.

    Errors (RuntimeError, in this order): FitnV not a real column or one-dimensional array;
    NSel not a non-negative int; NaN or infinity in FitnV; a negative entry; all zero (an empty
    FitnV too); an infinite sum; a draw that is not float64 of shape (1,) with a value in [0, 1).
    Cost: O(N + NSel).
    """
