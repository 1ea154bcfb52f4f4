from typing import Any, Optional

import numpy as np
from numpy.typing import ArrayLike, NDArray

def gaussjolt(
    OldChrom: NDArray[Any],
    FieldDR: NDArray[Any],
    Pm: Optional[float] = None,
    Sigma: float = 0.1,
    varTypes: Optional[ArrayLike] = None,
) -> NDArray[np.float64]:
    """gaussjolt: Gaussian mutation, kept within bounds by reflection.

    Each gene mutates independently with probability Pm: it gains a normal step of mean 0 and
    standard deviation Sigma * (ub - lb). A value below lb is reflected at lb (lb + (lb - y)), one
    above ub at ub (ub - (y - ub)), once; a value still outside is clipped to the bound. Integer
    variables are then rounded to the nearest integer (ties to even) and clipped to the integers
    of their range.

    Call forms: gaussjolt(OldChrom, FieldDR), gaussjolt(OldChrom, FieldDR, Pm),
    gaussjolt(OldChrom, FieldDR, Pm, Sigma), gaussjolt(OldChrom, FieldDR, Pm, Sigma, varTypes).

    Parameters:
        OldChrom: the Nind x Nvar population, exactly a two-dimensional ndarray of any real
            numeric dtype, layout and byte order; every gene within FieldDR.
        FieldDR: 2 x Nvar, row 0 the lower bounds lb, row 1 the upper bounds ub, both included
            (as rangespec makes it); finite, lb <= ub.
        Pm: mutation probability of each gene, in [0, 1]; None (default): 1 / Nvar (0 when Nvar is 0).
        Sigma: standard deviation as a fraction of each range, finite and >= 0; default 0.1.
        varTypes: Nvar values, 0 real and 1 integer; None (default): all real.

    Returns:
        NewChrom, a new Nind x Nvar float64 array (integer variables hold integral values).
        OldChrom is not written.

    Draws: every call that passes the checks makes two draws from NumPy's global generator,
    whatever Pm is: R = np.random.rand(Nind, Nvar) (a gene mutates where R < Pm), then
    Z = np.random.standard_normal((Nind, Nvar)) (a mutating gene becomes x + Sigma (ub - lb) Z).

    Errors (RuntimeError, in this order, all before any draw): OldChrom not a two-dimensional
    real numeric ndarray; FieldDR not a 2 x Nvar real numeric ndarray; Pm outside [0, 1]; Sigma
    not a finite number >= 0; varTypes not Nvar values of 0 or 1; bounds not finite or lb > ub;
    an integer variable whose range holds no integer; a gene of OldChrom NaN or outside its
    bounds. Also when np.random.rand or np.random.standard_normal returns anything but float64
    arrays of the shape asked for (uniforms in [0, 1), finite normals).
    """
