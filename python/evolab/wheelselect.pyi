import numpy as np
from numpy.typing import ArrayLike, NDArray

def wheelselect(FitnV: ArrayLike, NSel: int) -> NDArray[np.intp]:
    """wheelselect: roulette-wheel selection, each draw picks a row with probability FitnV / sum(FitnV).

    Call form: SelIdx = wheelselect(FitnV, NSel).

    Parameters:
        FitnV: an N x 1 column or one-dimensional array of any real dtype, read as float64:
            finite, non-negative, not all zero, with a finite sum.
        NSel: the number of rows to pick, a non-negative int or NumPy integer (not a bool).

    Result: a new one-dimensional intp array of NSel row indices, in draw order. With
    S = np.cumsum(FitnV as float64) and T = S[-1], draw u picks the first row r with
    S[r] > u * T (np.searchsorted(S, u * T, side="right")); a row of zero fitness is never picked.

    Draws: exactly one np.random.rand(NSel) per call that passes the checks, looked up through
    np at the call.

    Errors (RuntimeError, in this order): FitnV not a real column or one-dimensional array;
    NSel not a non-negative int; NaN or infinity in FitnV; a negative entry; all zero (an empty
    FitnV too); an infinite sum; a draw that is not float64 of shape (NSel,) with values in [0, 1).
    Cost: O(N + NSel): a guide table over the running sums leaves each pointer a short scan.
    """
