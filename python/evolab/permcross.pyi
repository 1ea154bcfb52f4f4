from typing import Any, Optional

from numpy.typing import NDArray

def permcross(OldChrom: NDArray[Any], XOVR: Optional[float] = 0.7) -> NDArray[Any]:
    """permcross: partially matched crossover

    Partially matched crossover (PMX) of a population whose rows are permutations; returns the
    population after crossover.

    Call forms:
        NewChrom = permcross(OldChrom)
        NewChrom = permcross(OldChrom, XOVR)

    Parameters:
        OldChrom - (array) Nind x Lind population to cross, one permutation of distinct codes
                   per row (1..n or 0..n-1 alike); any numeric dtype; only read.
        XOVR     - (float, optional) probability that a pair of rows recombines, in [0, 1];
                   None or NaN means 0.7.

    Result:
        NewChrom - (array) new array of OldChrom's shape and dtype: rows are paired in order
                   (0-1, 2-3, ...); each pair crosses with probability XOVR, exchanging one
                   block between two cut points chosen among the positions where the parents
                   differ, and each child is repaired by the PMX mapping so that it is again a
                   permutation; an odd last row is copied. Fewer than two rows: OldChrom itself.
        A pair whose rows are not both permutations (a repeated code 0 among distinct non-zero
        codes) keeps the code 0 out of the repair, as the product-mask formulation does.

    Writes: nothing.

    Errors: RuntimeError "error in permcross: XOVR must be in [0,1]. (...)"; the unpacking
    ValueErrors for a shape that is not two-dimensional; ValueError "permcross: the rows of
    OldChrom must be permutations of distinct codes; ..." for a repeated non-zero code and
    "... of finite codes; ..." for NaN or infinity in a paired row (raised after the draws);
    TypeError for an array that is not of numbers.

    Draws: exactly three np.random.rand(1, Nind // 2) per call that passes the checks (also
    with XOVR 0); none for fewer than two rows.
    """
