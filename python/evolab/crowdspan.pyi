from typing import Any, Optional

import numpy as np
from numpy.typing import NDArray

def crowdspan(ObjV: NDArray[Any], levels: Optional[NDArray[Any]] = None) -> NDArray[np.float64]:
    """NSGA-II crowding distance (Deb et al., 2002): a new N x 1 float64 column CrowdV.

    Call forms:
        CrowdV = crowdspan(ObjV)
        CrowdV = crowdspan(ObjV, levels)

    Parameters:
        ObjV   - N x M objective matrix (numpy array of any real numeric dtype, layout or byte
                 order), one row per individual; read as float64.
        levels - optional vector of N entries or N x 1 column (any real numeric dtype) holding each
                 row's non-dominated level as an integer value, for example paretolayers' second
                 result; rows of equal level form one front. None: all rows are one front.

    Result:
        CrowdV - new N x 1 float64 column; larger means less crowded.

    What it computes:
        (1) Each level separately, its rows in ascending row order; a level of 1 or 2 rows is
            infinite throughout.
        (2) Per objective, in column order, the level's rows in the order of NumPy's default
            argsort of their values (equal values in argsort's order); the first and last rows
            become infinite and every other row adds (next value - previous value) / (largest -
            smallest value of the level in that objective).
        (3) An objective whose range in the level is zero adds nothing to the interior rows; its
            first and last rows still become infinite. The sum is not divided by M.
        Minimised or maximised objectives give the same distances, so ObjV needs no maxormin.

    Writes: nothing. Draws: none. Cost: O(M n) per level of n rows with spread-out values,
    O(M n log n) at worst; no N x N matrix.

    Errors (RuntimeError, before anything is computed):
        "error in crowdspan: ObjV must be a two-dimensional numpy array of real numbers. (...)"
        "error in crowdspan: ObjV must be finite, with a finite range in every column. (...)"
        "error in crowdspan: levels must be a numpy array with one entry per row of ObjV (a vector
         or an N x 1 column). (...)"
        "error in crowdspan: levels must hold integer values. (...)"
    """
