from typing import Any, Optional

from numpy.typing import NDArray

def twincross(OldChrom: Any, XOVR: Optional[float] = 0.7) -> NDArray[Any]:
    """twincross: reduced-surrogate double-point crossover

    Reduced-surrogate double-point crossover of a population, rows paired in order, by the
    multi-point crossover multicross.

    Call forms:
        NewChrom = twincross(OldChrom)
        NewChrom = twincross(OldChrom, XOVR)

    Parameters:
        OldChrom - (array) Nind x Lind population, one row per individual.
        XOVR     - (float, optional) probability that a pair of rows recombines, in [0, 1];
                   the default is 0.7.

    Result:
        NewChrom - what multicross(OldChrom, XOVR, 2, 1) returns, unchanged (a new array
                   of OldChrom's dtype). multicross is the module global bound at import from
                   the top-level module multicross and looked up at every call.

    Writes: nothing.

    Errors: those of multicross ("error in multicross: ... (...)"); twincross checks nothing
    itself. A missing module multicross fails the import.

    Draws: those of multicross: exactly np.random.rand(Nind // 2) and
    np.random.rand(Nind // 2, W), W fixed by Lind and Npt 2.
    """
