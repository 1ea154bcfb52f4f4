from typing import Any, Optional

def unicross(OldChrom: Any, XOVR: Optional[float] = 0.7) -> Any:
    """Reduced-surrogate single-point crossover: returns multicross(OldChrom, XOVR, ...) unchanged."""
