from typing import Any, Optional

from numpy.typing import NDArray

def stepjolt(
    OldChrom: NDArray[Any],
    FieldDR: NDArray[Any],
    Pm: Optional[float] = None,
    params3: Any = None,
    params4: Any = None,
) -> NDArray[Any]:
    """stepjolt: integer mutation

    Mutates the genes of an integer population with a given probability, inside their bounds.

    Call forms:
        NewChrom = stepjolt(OldChrom, FieldDR)
        NewChrom = stepjolt(OldChrom, FieldDR, Pm)
        NewChrom = stepjolt(OldChrom, FieldDR, Pm, params3)
        NewChrom = stepjolt(OldChrom, FieldDR, Pm, params3, params4)

    Parameters:
        OldChrom - (array) Nind x Nvar population, one row per individual.
        FieldDR  - (array) exactly an ndarray of shape 2 x Nvar: row 0 the lower and row 1 the
                   upper bounds of each variable, both included.
        Pm       - (float, optional) probability that a gene mutates, in [0, 1]; None or np.nan
                   means 0.7 / Nvar.
        params3, params4 - ignored; kept for compatibility with the other mutation operators.

    Result:
        NewChrom - new Nind x Nvar int64 matrix: each gene mutates with probability Pm by a
                   cyclic step of 1 .. (number of values - 1) inside its range, so a mutated
                   gene always changes and stays in range.

    Writes: nothing.

    Errors: RuntimeErrors "error in stepjolt: ... (...)" for a FieldDR that is not exactly an
    ndarray, a Pm outside [0, 1], a FieldDR without 2 rows (an Nvar x 2 one: pass FieldDR.T),
    and column counts that disagree, in that order; the unpacking ValueErrors for shapes that
    are not two-dimensional.

    Draws: exactly two np.random.rand(Nind, Nvar) per call that passes the checks, whatever Pm
    is.
    """
