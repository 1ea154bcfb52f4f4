from typing import Any

from numpy.typing import NDArray

def locusvec(*params: Any) -> NDArray[Any]:
    """The 1 x G int64 base vector of a discrete chromosome.

    locusvec(Lind): all bases 2; locusvec(Lind, Base): one base for all genes or one per gene;
    locusvec(SegLen, Base): each segment's base repeated over its genes.
    """
