from typing import Any, List, Optional

from numpy.typing import NDArray

def paretosweep(ObjV: NDArray[Any], LegV: Optional[NDArray[Any]] = None) -> List[NDArray[Any]]:
    """paretosweep: fast non-dominated sorting by elimination

    Finds the first non-dominated front of the feasible rows and gives them the best fitness.
    All objectives are minimised: multiply ObjV by maxormin first for objectives that are
    maximised.

    Call forms:
        [FitnV, frontIdx] = paretosweep(ObjV)
        [FitnV, frontIdx] = paretosweep(ObjV, LegV)

    Parameters:
        ObjV - (array) N x M objective matrix, one row per individual; any numeric dtype but
               object.
        LegV - (array, optional) N x 1 feasibility column, exactly an ndarray: 0 infeasible,
               anything else (NaN included) feasible; None (the default) means all feasible.

    Results (a list):
        FitnV    - new N x 1 float64 column: Nf for the rows of frontIdx (Nf = number of
                   feasible rows), Nf / (N + 1) for the other feasible rows, 0.1 x the smallest
                   such value for infeasible rows.
        frontIdx - new one-dimensional intp array, ascending: exactly the feasible rows that no
                   feasible row dominates.

    Writes: a row of ObjV that holds a NaN is infeasible, and the caller's LegV gets 0 at that
    row (a read-only LegV raises NumPy's ValueError).

    Errors:
        RuntimeError "error in paretosweep: The dtype of ObjV must not be object. (...)";
        RuntimeError "error in paretosweep: LegV must be a numpy array. (...)";
        AttributeError for an ObjV without dtype (a list: pass np.asarray(ObjV));
        IndexError for a one-dimensional LegV (pass LegV.reshape(-1, 1));
        NumPy's axis error for a one-dimensional ObjV; ValueError for three or more dimensions.
        An empty population gives a 0 x 1 FitnV and an empty frontIdx.

    Draws: none.
    """
