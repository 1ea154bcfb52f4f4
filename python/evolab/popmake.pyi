from typing import Literal, Optional, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

@overload
def popmake(
    Encoding: Literal["real"], Nind: int, Field: ArrayLike, varTypes: Optional[ArrayLike] = None
) -> NDArray[np.float64]:
    """popmake: a first population drawn uniformly, one row per individual.

    Call forms: Chrom = popmake("real", Nind, FieldDR), popmake("real", Nind, FieldDR, varTypes),
    popmake("discrete", Nind, BaseV), popmake("perm", Nind, Lind).

    Parameters:
        Encoding: exactly the str "real", "discrete" or "perm".
        Nind: the number of rows, a non-negative int or NumPy integer (not a bool).
        Field: "real": a FieldDR, 2 x Nvar of any real dtype (row 0 lower, row 1 upper bounds,
            both included; rangespec makes one). "discrete": a base vector, 1 x Lind or
            one-dimensional, of integers from 1 to 2^53 (locusvec makes one). "perm": the
            chromosome length Lind, a non-negative int.
        varTypes: "real" only: 0 real, 1 integer per variable (a number, a one-dimensional array
            or a 1 x Nvar row); None (default): all real.

    Result, a new array (u the draw at the gene's place):
        "real": Nind x Nvar float64; a real gene min(lb + (ub - lb) * u, ub), uniform in [lb, ub];
            an integer gene min(lo + floor(u * (hi - lo + 1)), hi) with lo = ceil(lb),
            hi = floor(ub), uniform over those integers, stored as integral float64.
        "discrete": Nind x Lind int64; gene min(floor(u * b), b - 1), uniform over 0 .. b - 1.
        "perm": Nind x Lind int64; np.argsort(R) + 1 through the module's np (NumPy's default
            sort decides among equal draws): each row a permutation of 1 .. Lind, no zero.

    Draws: exactly one np.random.rand(Nind, Nvar) ("real") or np.random.rand(Nind, Lind)
    ("discrete", "perm") per call that passes the checks, looked up through np at the call.

    Errors (RuntimeError, in this order): unknown Encoding; Nind not a non-negative int; a Field
    unfit for the encoding; varTypes with another encoding than "real"; a malformed varTypes or
    one of other length than FieldDR's columns or of values other than 0 and 1; bounds not
    finite; lb > ub; an integer variable whose range holds no integer; a range (ub - lb, or the
    count of integers) beyond float64; a draw that is not float64 of the shape, with values in
    [0, 1) ("real", "discrete").
    Cost: O(Nind * Lind); "perm" NumPy's sort, O(Nind * Lind * log Lind).
    """

@overload
def popmake(Encoding: Literal["discrete"], Nind: int, Field: ArrayLike, varTypes: None = None) -> NDArray[np.int64]: ...
@overload
def popmake(Encoding: Literal["perm"], Nind: int, Field: int, varTypes: None = None) -> NDArray[np.int64]: ...
