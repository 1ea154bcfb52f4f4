from typing import Any, Optional

from numpy.typing import NDArray

def multicross(
    OldChrom: NDArray[Any], XOVR: Optional[float] = 0.7, Npt: int = 1, SurrogateFlag: int = 0
) -> NDArray[Any]:
    """multicross: multi-point crossover

    Shuffle or k-point crossover of a population, rows paired in order, optionally by reduced
    surrogates.

    Call forms:
        NewChrom = multicross(OldChrom)
        NewChrom = multicross(OldChrom, XOVR)
        NewChrom = multicross(OldChrom, XOVR, Npt)
        NewChrom = multicross(OldChrom, XOVR, Npt, SurrogateFlag)

    Parameters:
        OldChrom      - (array) two-dimensional ndarray of numbers, one row per individual.
        XOVR          - (float, optional) probability that a pair crosses, in [0, 1]; None
                        means 0.7.
        Npt           - (int, optional) 0: shuffle crossover (a random set of positions on one
                        side of one cut, in a random order, is exchanged); k >= 1: k-point
                        crossover, with as many points as the eligible gaps allow. Default 1.
        SurrogateFlag - (int, optional) 1: only the positions where the parents differ are
                        eligible (reduced surrogate), so a crossing pair that differs in at least
                        two positions gives children that differ from both parents; pairs with
                        fewer differing positions are copied. 0 (the default): every position.

    Result:
        NewChrom - new array of OldChrom's shape and dtype; an odd last row is copied.

    Writes: nothing.

    Errors: RuntimeError "error in multicross: ... (...)" for an OldChrom that is not a
    two-dimensional numeric ndarray, an XOVR outside [0, 1], an Npt that is not a non-negative
    int, a SurrogateFlag other than 0 or 1.

    Draws: exactly two per call, np.random.rand(Nind // 2) and np.random.rand(Nind // 2, W),
    with W fixed by Lind and Npt.
    """
