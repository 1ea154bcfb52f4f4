from typing import Any, List, Optional, Union, overload

from numpy.typing import NDArray

@overload
def backfill(
    Chrom: NDArray[Any],
    SelCh: NDArray[Any],
    SUBPOP: Optional[int] = 1,
    Select: Optional[int] = 0,
    INSR: Optional[float] = 1,
    FitnVCh: Optional[NDArray[Any]] = None,
    FitnVSel: Optional[NDArray[Any]] = None,
    ObjVCh: None = None,
    ObjVSel: Optional[NDArray[Any]] = None,
    LegVCh: Optional[NDArray[Any]] = None,
    LegVSel: Optional[NDArray[Any]] = None,
) -> NDArray[Any]:
    """backfill: re-insert breeding individuals into the population

    Completes the insertion of offspring (the breeding population SelCh) into the parent
    population Chrom, per subpopulation, in place.

    Call forms:
        Chrom = backfill(Chrom, SelCh)
        Chrom = backfill(Chrom, SelCh, SUBPOP)
        Chrom = backfill(Chrom, SelCh, SUBPOP, Select)
        Chrom = backfill(Chrom, SelCh, SUBPOP, Select, INSR)
        Chrom = backfill(Chrom, SelCh, SUBPOP, Select, INSR, FitnVCh)
        Chrom = backfill(Chrom, SelCh, SUBPOP, Select, INSR, FitnVCh, FitnVSel)
        [Chrom, ObjV] = backfill(Chrom, SelCh, SUBPOP, Select, INSR, FitnVCh, FitnVSel, ObjVCh, ObjVSel)
        [Chrom, ObjV, LegV] = backfill(Chrom, SelCh, SUBPOP, Select, INSR, FitnVCh, FitnVSel,
                                       ObjVCh, ObjVSel, LegVCh, LegVSel)

    Parameters:
        Chrom    - (array) parent population, one row per individual; written in place.
        SelCh    - (array) breeding population (after selection, crossover, mutation), one row
                   per offspring.
        SUBPOP   - (int, optional) number of subpopulations, which must divide both row counts;
                   None or NaN means 1.
        Select   - (int, optional) 0: the parents replaced are chosen uniformly at random;
                   1: the least fit by FitnVCh; None or NaN means 0.
        INSR     - (float, optional) fraction in [0, 1] of each offspring block to insert;
                   None or NaN means 1.0; 0 returns Chrom unchanged.
        FitnVCh  - (array, optional) N x 1 fitness column of Chrom, required with Select 1.
        FitnVSel - (array, optional) fitness column of SelCh, required when fewer offspring are
                   inserted than a block holds (the fittest go in).
        ObjVCh, ObjVSel - (array, optional) objective matrices of Chrom and SelCh; no maxormin
                   is needed (the insertion follows fitness); -ObjV may serve as fitness.
        LegVCh, LegVSel - (array, optional) feasibility columns of Chrom and SelCh
                   (1 feasible, 0 infeasible); need the objective matrices too.

    Results: Chrom; or [Chrom, ObjVCh] when ObjVCh is given; or [Chrom, ObjVCh, LegVCh] when
    LegVCh is given too: the very arrays passed in. INSR 0 returns Chrom alone.

    Writes: per subpopulation, NIns = min(max(round(INSR * NSEL), 1), NIND) offspring overwrite
    parents' rows of Chrom, and the matching rows of ObjVCh and LegVCh (in both selection
    modes), with NumPy's assignment casting and broadcasting. A column mismatch between Chrom
    and SelCh raises NumPy's ValueError, also when SelCh has no rows.

    Errors: the RuntimeErrors "error in backfill: ... (...)" of its checks, in their order
    (types, divisibility, Select, INSR, fitness, objective and feasibility shapes);
    ZeroDivisionError for SUBPOP 0; the unpacking ValueErrors for shapes that are not
    two-dimensional; NumPy's errors from the insertion.

    Draws: one np.random.rand(NIND, 1) per subpopulation in uniform mode (Select 0), none with
    Select 1; every order is NumPy's default argsort.
    """

@overload
def backfill(
    Chrom: NDArray[Any],
    SelCh: NDArray[Any],
    SUBPOP: Optional[int],
    Select: Optional[int],
    INSR: Optional[float],
    FitnVCh: Optional[NDArray[Any]],
    FitnVSel: Optional[NDArray[Any]],
    ObjVCh: NDArray[Any],
    ObjVSel: Optional[NDArray[Any]] = None,
    LegVCh: Optional[NDArray[Any]] = None,
    LegVSel: Optional[NDArray[Any]] = None,
) -> Union[List[NDArray[Any]], NDArray[Any]]: ...
@overload
def backfill(
    Chrom: NDArray[Any],
    SelCh: NDArray[Any],
    SUBPOP: Optional[int] = 1,
    Select: Optional[int] = 0,
    INSR: Optional[float] = 1,
    FitnVCh: Optional[NDArray[Any]] = None,
    FitnVSel: Optional[NDArray[Any]] = None,
    *,
    ObjVCh: NDArray[Any],
    ObjVSel: Optional[NDArray[Any]] = None,
    LegVCh: Optional[NDArray[Any]] = None,
    LegVSel: Optional[NDArray[Any]] = None,
) -> Union[List[NDArray[Any]], NDArray[Any]]: ...
