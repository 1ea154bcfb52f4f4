from typing import Any, Optional

def tanglecross(OldChrom: Any, XOVR: Optional[float] = 0.7) -> Any:
    """Reduced-surrogate shuffle crossover: returns multicross(OldChrom, XOVR, ...) unchanged."""
