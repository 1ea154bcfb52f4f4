from typing import Any, Optional

def twincross(OldChrom: Any, XOVR: Optional[float] = 0.7) -> Any:
    """Reduced-surrogate double-point crossover: returns multicross(OldChrom, XOVR, ...) unchanged."""
