from typing import Any, List, Optional, Union

from numpy.typing import NDArray

def archivemerge(
    Phen: NDArray[Any],
    ObjV: NDArray[Any],
    FitnV: NDArray[Any],
    NDSet: NDArray[Any],
    NDSetObjV: NDArray[Any],
    frontIdx: Optional[NDArray[Any]] = None,
    LegV: Optional[NDArray[Any]] = None,
) -> List[Union[NDArray[Any], int]]:
    """Merge a population into a Pareto archive: [FitnV, NDSet, NDSetObjV, repnum].

    Each feasible individual of frontIdx (default: all) removes the archive members it dominates,
    then joins the archive unless a member dominates or duplicates it; otherwise its entry of FitnV
    is scaled in place by Nind / (Nind + dominators), or Nind / (Nind + 1) for a duplicate. FitnV is
    the array passed in; the new archive arrays are new; repnum counts duplicates.
    """
