from typing import Any, List, Optional

from numpy.typing import NDArray

def archivemerge(
    Phen: NDArray[Any],
    ObjV: NDArray[Any],
    FitnV: NDArray[Any],
    NDSet: NDArray[Any],
    NDSetObjV: NDArray[Any],
    frontIdx: Optional[NDArray[Any]] = None,
    LegV: Optional[NDArray[Any]] = None,
) -> List[Any]:
    """archivemerge: update a Pareto archive with a population

    Merges the population's candidates into the archive of non-dominated solutions, and lowers
    the fitness of the candidates that the archive dominates or already holds. All objectives
    are minimised.

    Call forms:
        [FitnV, NDSet, NDSetObjV, repnum] = archivemerge(Phen, ObjV, FitnV, NDSet, NDSetObjV)
        ... = archivemerge(Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx)
        ... = archivemerge(Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx, LegV)

    Parameters:
        Phen      - (array) Nind x Nvar decision matrix of the population.
        ObjV      - (array) Nind x M objective matrix of the population.
        FitnV     - (array) Nind x 1 fitness column; scaled in place (see Writes).
        NDSet     - (array) the archive's decision matrix, with Phen's columns; an empty archive
                    is a matrix with 0 rows (Phen[:0]), not np.array([]).
        NDSetObjV - (array) the archive's objective matrix, with ObjV's columns.
        frontIdx  - (array, optional) exactly an ndarray of row indices of the candidates (any
                    integer dtype, in array order, repeats processed again); None means every row.
        LegV      - (array, optional) exactly an ndarray, Nind x 1 feasibility column; only
                    feasible candidates are merged; None means all feasible.

    Results (a list):
        FitnV     - the very FitnV passed in.
        NDSet     - new archive decision matrix: surviving members first, then the accepted
                    rows, in np.vstack's dtype.
        NDSetObjV - new archive objective matrix, aligned with NDSet.
        repnum    - (int) number of candidates that duplicated an archive member.
        Each candidate removes the members it dominates, then joins unless a remaining member
        dominates it or has exactly its objective vector.

    Writes: the caller's FitnV entry of a rejected candidate is multiplied in place by
    1 / (1 + nums / Nind) (nums dominating members) or, for a duplicate, by 1 / (1 + 1 / Nind),
    with NumPy's casting (a float32 FitnV stays float32; an integer one raises NumPy's casting
    error).

    Errors: RuntimeErrors "error in archivemerge: ... (...)" for row counts, the column counts
    of Phen/NDSet and ObjV/NDSetObjV, a frontIdx or LegV that is not exactly an ndarray and a
    LegV that is not Nind x 1, in that order; IndexError for a one-dimensional archive
    (np.array([])) and NumPy's IndexError for an out-of-range frontIdx. An empty population
    merges nothing and returns the archive as new arrays with repnum 0.

    Draws: none.
    """
