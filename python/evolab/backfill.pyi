from typing import Any, List, Optional, Union

from numpy.typing import NDArray

def backfill(
    Chrom: NDArray[Any],
    SelCh: NDArray[Any],
    SUBPOP: Optional[int] = 1,
    Select: Optional[int] = 0,
    INSR: Optional[float] = 1,
    FitnVCh: Optional[NDArray[Any]] = None,
    FitnVSel: Optional[NDArray[Any]] = None,
    ObjVCh: Optional[NDArray[Any]] = None,
    ObjVSel: Optional[NDArray[Any]] = None,
    LegVCh: Optional[NDArray[Any]] = None,
    LegVSel: Optional[NDArray[Any]] = None,
) -> Union[NDArray[Any], List[NDArray[Any]]]:
    """Re-insert offspring into the population, per subpopulation, in place.

    Returns Chrom itself, or [Chrom, ObjVCh], or [Chrom, ObjVCh, LegVCh] (the arrays passed in, with
    the offspring rows written). Select 0 replaces parents in a random order (one np.random.rand
    draw per subpopulation), Select 1 the least fit by FitnVCh; a fraction INSR of each offspring
    block is inserted, the fittest by FitnVSel when it is not all of them.
    """
