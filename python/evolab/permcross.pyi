from typing import Any, Optional

from numpy.typing import NDArray

def permcross(OldChrom: NDArray[Any], XOVR: Optional[float] = 0.7) -> NDArray[Any]:
    """Partially matched crossover (PMX) of a population of permutations (codes 1..n, never 0).

    Rows are paired in order; each pair crosses with probability XOVR (None or NaN means 0.7). Three
    np.random.rand(1, Nind // 2) draws per call. Fewer than two rows: OldChrom itself is returned.
    """
