from collections.abc import Sequence
from typing import Any, Union

from numpy.typing import NDArray

def hypervolume(ObjV: NDArray[Any], refPoint: Union[NDArray[Any], Sequence[float]]) -> float:
    """hypervolume: the hypervolume indicator.

    The exact hypervolume of the region that the rows of ObjV dominate (minimisation) and
    refPoint bounds.

    Call forms:
        HV = hypervolume(ObjV, refPoint)

    Parameters:
        ObjV     - (array) objective matrix, one row per individual, one column per objective
                   (N x M), of any real dtype, memory layout or byte order. Duplicate and dominated
                   rows are allowed.
        refPoint - (array) the reference point: a one-dimensional array of length M, a 1 x M
                   array, or a sequence of M numbers.

    Result:
        HV       - (float) the hypervolume, a Python float; 0.0 for an empty set or when no row is
                   strictly better than refPoint in every objective.

    Algorithm:
        Only rows strictly less than refPoint in every objective contribute. By the number of
        objectives: M = 1 a difference; M = 2 a sort and a sweep, O(N log N); M = 3 the dimension
        sweep of Fonseca, Paquete and Lopez-Ibanez (2006) with the 2-D staircase in a balanced bit
        tree, O(N log N); M = 4 a sweep over the fourth objective, O(N^2); M >= 5 the WFG algorithm
        of While, Bradstreet and Barone (2012), slicing by the last objective down to M = 4.

    Notes:
        All objectives are minimised: multiply ObjV and refPoint by maxormin before the call.
        Values are read as float64: integers beyond 2^53 and long doubles are rounded to the
        nearest float64. +inf in ObjV puts a row outside the box (it contributes nothing); NaN or
        -inf in ObjV, and NaN or an infinity in refPoint, raise. Nothing is written, nothing drawn.

    Errors (RuntimeError, "error in hypervolume: ..."), in this order:
        ObjV not of a real dtype; ObjV not two-dimensional; ObjV without columns; ObjV of 2^32 - 1
        rows or more; refPoint not a
        vector of real numbers; the length of refPoint differing from the columns of ObjV; NaN in
        refPoint; an infinity in refPoint; NaN in ObjV; -inf in ObjV.
    """
