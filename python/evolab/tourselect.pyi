import numpy as np
from numpy.typing import ArrayLike, NDArray

def tourselect(FitnV: ArrayLike, NSel: int, TourSize: int = 2) -> NDArray[np.intp]:
    """tourselect: tournament selection, larger fitness wins.

    Call forms: SelIdx = tourselect(FitnV, NSel), tourselect(FitnV, NSel, TourSize).

    Parameters:
        FitnV: an N x 1 column or one-dimensional array of any real dtype, larger better;
            negative and infinite values allowed, NaN not. Compared exactly in its own type
            (integers as integers, float16/32 widened to float64, long double as is).
        NSel: the number of tournaments, a non-negative int or NumPy integer (not a bool).
        TourSize: rows per tournament, drawn with replacement, at least 1; default 2.

    Result: a new one-dimensional intp array of NSel row indices, entry i the winner of
    tournament i: among its competitors, in draw order, the first with the largest fitness.

    Draws: exactly one np.random.rand(NSel, TourSize) per call that passes the checks, looked up
    through np at the call; draw u of row i, column k names competitor floor(u * N).

    Errors (RuntimeError, in this order): FitnV not a real column or one-dimensional array;
    NSel not a non-negative int; TourSize not an int of at least 1; NaN in FitnV; an empty FitnV
    with NSel > 0; a draw that is not float64 of shape (NSel, TourSize) with values in [0, 1).
    Cost: O(N + NSel * TourSize).
    """
