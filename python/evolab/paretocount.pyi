from typing import Any, List, Optional

from numpy.typing import NDArray

def paretocount(ObjV: NDArray[Any], LegV: Optional[NDArray[Any]] = None) -> List[NDArray[Any]]:
    """Simple non-dominated sorting: [FitnV, frontIdx].

    FitnV (N x 1 float64): Nf / (dominators + 1) for feasible rows, 0.1 x the minimum for infeasible
    ones. frontIdx (intp): ascending rows with no feasible dominator. Rows of ObjV holding a NaN are
    set to 0 in the caller's LegV. All objectives are minimised.
    """
