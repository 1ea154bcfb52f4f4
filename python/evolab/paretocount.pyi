from typing import Any, List, Optional

from numpy.typing import NDArray

def paretocount(ObjV: NDArray[Any], LegV: Optional[NDArray[Any]] = None) -> List[NDArray[Any]]:
    """paretocount: simple non-dominated sorting

    Counts, for every individual, the feasible individuals that dominate it, and turns the count
    into fitness. All objectives are minimised: multiply ObjV by maxormin first for objectives
    that are maximised.

    Call forms:
        [FitnV, frontIdx] = paretocount(ObjV)
        [FitnV, frontIdx] = paretocount(ObjV, LegV)

    Parameters:
        ObjV - (array) N x M objective matrix, one row per individual; any numeric dtype but
               object.
        LegV - (array, optional) N x 1 feasibility column, exactly an ndarray: 0 infeasible,
               anything else (NaN included) feasible; None (the default) means all feasible.

    Results (a list):
        FitnV    - new N x 1 float64 column: Nf / (d + 1) for a feasible row with d feasible
                   dominators (Nf = number of feasible rows); 0.1 x the smallest such value for
                   infeasible rows.
        frontIdx - new one-dimensional intp array, ascending: every row that no feasible row
                   dominates, infeasible rows included.
        Row a dominates row b when a <= b in every objective and a < b in at least one; equal
        rows do not dominate each other; a comparison with NaN is false.

    Writes: a row of ObjV that holds a NaN is infeasible, and the caller's LegV gets 0 at that
    row (a read-only LegV raises NumPy's ValueError).

    Errors:
        RuntimeError "error in paretocount: The dtype of ObjV must not be object. (...)";
        RuntimeError "error in paretocount: LegV must be a numpy array. (...)";
        AttributeError for an ObjV without dtype (a list: pass np.asarray(ObjV));
        IndexError for a one-dimensional LegV (pass LegV.reshape(-1, 1));
        NumPy's axis error for a one-dimensional ObjV; ValueError for three or more dimensions.
        An empty population gives a 0 x 1 FitnV and an empty frontIdx.

    Draws: none.
    """
