from typing import Any, List, Optional, SupportsIndex

from numpy.typing import NDArray

def paretolayers(
    ObjV: NDArray[Any], needLevel: Optional[SupportsIndex] = None, LegV: Optional[NDArray[Any]] = None
) -> List[NDArray[Any]]:
    """Deb's layered non-dominated sorting: [FitnV, levels].

    levels (N x 1 float64): non-dominated front numbers from 1, for needLevel passes (None means 5);
    rows beyond the last pass share one level, rows that took part in no pass get the largest level
    plus 1. FitnV = N / levels. Rows of ObjV holding a NaN are set to 0 in the caller's LegV.
    """
