from collections.abc import Sequence
from typing import Any, Union

from numpy.typing import NDArray

def hvcontrib(ObjV: NDArray[Any], refPoint: Union[NDArray[Any], Sequence[float]]) -> NDArray[Any]:
    """hvcontrib: hypervolume contributions.

    Each row's exclusive contribution: the hypervolume of all rows less the hypervolume of all
    rows but this one (minimisation, bounded by refPoint), the quantity SMS-EMOA and archive
    truncation use.

    Call forms:
        HVC = hvcontrib(ObjV, refPoint)

    Parameters:
        ObjV     - (array) objective matrix, one row per individual, one column per objective
                   (N x M), of any real dtype, memory layout or byte order. Duplicate and dominated
                   rows are allowed.
        refPoint - (array) the reference point: a one-dimensional array of length M, a 1 x M
                   array, or a sequence of M numbers.

    Result:
        HVC      - (array) new N x 1 float64 column of the exclusive contributions. A row that
                   another row dominates or equals contributes 0 (two equal rows both 0); a row not
                   strictly less than refPoint in every objective contributes 0. A row that a
                   single row dominates still lowers that row's contribution.

    Algorithm:
        M = 1 a difference; M = 2 each step of the staircase owns the rectangle to its neighbours
        less what the rows it alone dominates cover, O(N log N); M = 3 a sweep over the third
        objective keeping each staircase point's exclusive region as vertical strips (after
        Emmerich and Fonseca 2011), O(N log N); M >= 4 row by row, the row's box less the
        hypervolume of the limit set of the other rows (the hypervolume's own algorithms).

    Notes:
        All objectives are minimised: multiply ObjV and refPoint by maxormin before the call.
        Values are read as float64 (integers beyond 2^53 and long doubles rounded). +inf in ObjV
        puts a row outside the box; NaN or -inf in ObjV, NaN or an infinity in refPoint raise.
        Nothing is written, nothing drawn.

    Errors (RuntimeError, "error in hvcontrib: ..."), in this order:
        ObjV not of a real dtype; ObjV not two-dimensional; ObjV without columns; ObjV of 2^32 - 1
        rows or more; refPoint not a vector of real numbers; the length of refPoint differing from
        the columns of ObjV; NaN in refPoint; an infinity in refPoint; NaN in ObjV; -inf in ObjV.
    """
