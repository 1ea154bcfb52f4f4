from typing import Optional

import numpy as np
from numpy.typing import ArrayLike, NDArray

def rangespec(
    lb: ArrayLike,
    ub: ArrayLike,
    lbin: Optional[ArrayLike] = None,
    ubin: Optional[ArrayLike] = None,
    varTypes: Optional[ArrayLike] = None,
) -> NDArray[np.float64]:
    """rangespec: the region descriptor FieldDR, both bounds included.

    Call forms: FieldDR = rangespec(lb, ub), rangespec(lb, ub, lbin, ubin),
    rangespec(lb, ub, lbin, ubin, varTypes).

    Parameters (each a number, a one-dimensional array or list, or a 1 x Nvar row, of any real
    dtype; a number stands for every variable; the others must agree in length, Nvar, which is
    1 when all are numbers):
        lb, ub: lower and upper bounds, read as float64; infinite allowed, NaN not.
        lbin, ubin: 1 where the bound belongs to the range, 0 where it does not; only 0 and 1.
            None (default): all 1.
        varTypes: 0 real, 1 integer variable; None (default): all real.

    Result: a new 2 x Nvar float64 array, row 0 the lower and row 1 the upper bounds.
    Integer variables: lower bound ceil(lb), or floor(lb) + 1 when lb is excluded; upper bound
    floor(ub), or ceil(ub) - 1 when excluded (an excluded integer bound moves in by one, a
    fractional bound is rounded inward). Real variables: an excluded bound moves to the next
    float64 inward, np.nextafter(lb, inf) and np.nextafter(ub, -inf).

    Errors (RuntimeError, in this order): a malformed lb, ub, lbin, ubin or varTypes; lengths
    that disagree; a NaN bound; lbin/ubin other than 0 and 1; varTypes other than 0 and 1;
    lb > ub (inverted) or an empty range once bounds are closed, naming the first variable at
    fault (counted from 0).
    Draws: none. Arguments are not written. Cost: O(Nvar).
    """
