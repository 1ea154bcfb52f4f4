from typing import Any, List, Optional, SupportsIndex

from numpy.typing import NDArray

def archivethin(NDSet: NDArray[Any], NDSetObjV: NDArray[Any], NUM: Optional[SupportsIndex] = None) -> List[NDArray[Any]]:
    """Cut a Pareto archive to NUM rows by crowding distance: [NDSetSub, NDSetObjVSub].

    With NUM None or at least the archive's size, the very arrays passed in come back and nothing is
    drawn. Otherwise the rows of largest crowding distance are kept, and the tie at the cut is filled
    by one np.random.choice draw without replacement.
    """
