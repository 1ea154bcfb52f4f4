from typing import Any, List, Optional, SupportsIndex

from numpy.typing import NDArray

def paretolayers(
    ObjV: NDArray[Any], needLevel: Optional[SupportsIndex] = None, LegV: Optional[NDArray[Any]] = None
) -> List[NDArray[Any]]:
    """paretolayers: Deb's layered non-dominated sorting

    Sorts the feasible rows into Deb's non-dominated levels, one pass per level. All objectives
    are minimised: multiply ObjV by maxormin first for objectives that are maximised.

    Call forms:
        [FitnV, levels] = paretolayers(ObjV)
        [FitnV, levels] = paretolayers(ObjV, needLevel)
        [FitnV, levels] = paretolayers(ObjV, needLevel, LegV)
        (the feasibility column is the third argument: paretolayers(ObjV, None, LegV))

    Parameters:
        ObjV      - (array) N x M objective matrix, one row per individual; any numeric dtype
                    but object.
        needLevel - (int, optional) number of passes (levels) to sort; None means 5; 0 or
                    negative runs none.
        LegV      - (array, optional) N x 1 feasibility column, exactly an ndarray: 0
                    infeasible, anything else (NaN included) feasible; None means all feasible.

    Results (a list):
        FitnV  - new N x 1 float64 column, N / levels.
        levels - new N x 1 float64 column: each feasible row's front number from 1, capped at
                 needLevel + 1 for rows beyond the last pass; rows that took part in no pass
                 (the infeasible ones) get the largest level + 1.

    Writes: a row of ObjV that holds a NaN is infeasible, and the caller's LegV gets 0 at that
    row (a read-only LegV raises NumPy's ValueError).

    Errors:
        RuntimeError "error in paretolayers: The dtype of ObjV must not be object. (...)";
        RuntimeError "error in paretolayers: LegV must be a numpy array. (...)";
        the interpreter's TypeError for a needLevel that range() refuses (an array there:
        pass paretolayers(ObjV, None, LegV));
        AttributeError for an ObjV without dtype (a list: pass np.asarray(ObjV));
        IndexError for a one-dimensional LegV (pass LegV.reshape(-1, 1));
        NumPy's axis error for a one-dimensional ObjV; ValueError for three or more dimensions.
        An empty population gives two empty columns.

    Draws: none.
    """
