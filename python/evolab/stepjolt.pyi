from typing import Any, Optional

from numpy.typing import NDArray

def stepjolt(
    OldChrom: NDArray[Any],
    FieldDR: NDArray[Any],
    Pm: Optional[float] = None,
    params3: Any = None,
    params4: Any = None,
) -> NDArray[Any]:
    """Integer mutation within the bounds of FieldDR (row 0 lower, row 1 upper, both included).

    Each gene mutates with probability Pm (None means 0.7 / Nvar) by a cyclic step inside its range.
    Two np.random.rand(Nind, Nvar) draws per call. Returns a new int64 array.
    """
