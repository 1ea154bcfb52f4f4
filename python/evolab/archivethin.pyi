from typing import Any, List, Optional, SupportsIndex

from numpy.typing import NDArray

def archivethin(
    NDSet: NDArray[Any], NDSetObjV: NDArray[Any], NUM: Optional[SupportsIndex] = None
) -> List[NDArray[Any]]:
    """archivethin: thin a Pareto archive by crowding distance

    Selects NUM well-spread members of a Pareto archive by crowding distance.

    Call forms:
        [NDSetSub, NDSetObjVSub] = archivethin(NDSet, NDSetObjV)
        [NDSetSub, NDSetObjVSub] = archivethin(NDSet, NDSetObjV, NUM)

    Parameters:
        NDSet     - (array) the archive's decision matrix, one row per member.
        NDSetObjV - (array) the archive's objective matrix, aligned with NDSet.
        NUM       - (int, optional) number of members to keep; None keeps them all.

    Results (a list):
        NDSetSub     - the kept members' rows of NDSet.
        NDSetObjVSub - their rows of NDSetObjV.
        With NUM None or at least the archive's size, the very two arrays passed in.
        Otherwise the NUM rows of largest crowding distance (per objective, the two
        neighbouring gaps divided by the objective's range plus 1; rows first or last in some
        objective are infinitely far), ties in NumPy's default argsort order; the rows tied
        with row NUM are all taken out and as many are drawn back from the whole tie, without
        replacement, so the result always holds NUM distinct rows. The distance does not
        depend on the direction of the objectives: no maxormin is needed.

    Writes: nothing.

    Errors: RuntimeError "error in archivethin: NUM must be int number bigger than 0. (...)"
    for NUM <= 0.

    Draws: exactly one np.random.choice(sameKindIdx, k, replace=False) per call that thins;
    none when nothing is thinned.
    """
