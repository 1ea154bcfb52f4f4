from typing import Any, Optional

from numpy.typing import NDArray

def multicross(OldChrom: NDArray[Any], XOVR: Optional[float] = 0.7, Npt: int = 1, SurrogateFlag: int = 0) -> NDArray[Any]:
    """Multi-point crossover: Npt 0 shuffle, k >= 1 k-point; SurrogateFlag 1 reduced surrogate."""
