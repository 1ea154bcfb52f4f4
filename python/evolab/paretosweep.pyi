from typing import Any, List, Optional

from numpy.typing import NDArray

def paretosweep(ObjV: NDArray[Any], LegV: Optional[NDArray[Any]] = None) -> List[NDArray[Any]]:
    """Fast non-dominated sorting by elimination: [FitnV, frontIdx].

    frontIdx (intp): the feasible rows that no feasible row dominates. FitnV (N x 1 float64): Nf for
    them, Nf / (N + 1) for other feasible rows, 0.1 x the minimum for infeasible rows. Rows of ObjV
    holding a NaN are set to 0 in the caller's LegV. All objectives are minimised.
    """
