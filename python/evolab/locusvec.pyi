from typing import Any

from numpy.typing import NDArray

def locusvec(*params: Any) -> NDArray[Any]:
    """locusvec: create the base vector

    Creates the row of gene bases (the number of values each gene can take) of a discrete
    chromosome, for making populations of discrete genes.

    Call forms (positional arguments only; any keyword raises TypeError):
        BaseV = locusvec(Lind)
        BaseV = locusvec(Lind, Base)
        BaseV = locusvec(SegLen, Base)

    Parameters:
        Lind   - (int) number of genes; alone, every base is 2 (a binary population).
        Base   - (int or array) one base for every gene (or segment), or a 1 x Lind row with
                 one base per gene (a 1 x segments row with one per segment); row 0 is read;
                 floats are truncated to int64.
        SegLen - (array) the length of each segment (genes per variable); row 0 is read, each
                 length truncated by int() (lengths below 1 make no genes).

    Result:
        BaseV - new 1 x G int64 row: the base of each gene; with segments, each segment's base
                repeated over its length. For example SegLen array([[1, 3]]) and Base
                array([[8, 6]]) give array([[8, 6, 6, 6]]).

    Writes: nothing.

    Errors: RuntimeErrors "error in locusvec: ... (...)" for the argument count, the type of
    Lind or of the first argument, and "Vector dimensions must agree" when Base and the genes
    or segments differ in number.

    Draws: none.
    """
