from typing import Any, Optional

import numpy as np
from numpy.typing import ArrayLike, NDArray

def polyjolt(
    OldChrom: NDArray[Any],
    FieldDR: NDArray[Any],
    Pm: Optional[float] = None,
    eta: float = 20,
    varTypes: Optional[ArrayLike] = None,
) -> NDArray[np.float64]:
    """polyjolt: bounded polynomial mutation.

    Each gene mutates independently with probability Pm (variables with lb = ub never do); the
    results lie within [lb, ub]. Integer variables are then rounded to the nearest integer (ties
    to even) and clipped to the integers of their range.

    Call forms: polyjolt(OldChrom, FieldDR), polyjolt(OldChrom, FieldDR, Pm),
    polyjolt(OldChrom, FieldDR, Pm, eta), polyjolt(OldChrom, FieldDR, Pm, eta, varTypes).

    Parameters:
        OldChrom: the Nind x Nvar population, exactly a two-dimensional ndarray of any real
            numeric dtype, layout and byte order; every gene within FieldDR.
        FieldDR: 2 x Nvar, row 0 the lower bounds lb, row 1 the upper bounds ub, both included
            (as rangespec makes it); finite, lb <= ub.
        Pm: mutation probability of each gene, in [0, 1]; None (default): 1 / Nvar (0 when Nvar is 0).
        eta: distribution index, finite and >= 0; default 20. Larger makes smaller steps.
        varTypes: Nvar values, 0 real and 1 integer; None (default): all real.

    Returns:
        NewChrom, a new Nind x Nvar float64 array (integer variables hold integral values).
        OldChrom is not written.

    Formula (Deb & Goyal 1996, as Deb's NSGA-II code and pymoo's PM compute it): with
    d1 = (x - lb) / (ub - lb), d2 = (ub - x) / (ub - lb), p = 1 / (eta + 1) and r uniform in
    [0, 1): r <= 0.5 gives deltaq = (2r + (1 - 2r)(1 - d1)^(eta+1))^p - 1, r > 0.5 gives
    deltaq = 1 - (2(1 - r) + 2(r - 0.5)(1 - d2)^(eta+1))^p; y = x + deltaq (ub - lb), clipped.

    Draws: every call that passes the checks makes one draw from NumPy's global generator,
    whatever Pm is: R = np.random.rand(Nind, Nvar); a gene mutates where R < Pm, with r = R / Pm.

    Errors (RuntimeError, in this order, all before any draw): OldChrom not a two-dimensional
    real numeric ndarray; FieldDR not a 2 x Nvar real numeric ndarray; Pm outside [0, 1]; eta
    not a finite number >= 0; varTypes not Nvar values of 0 or 1; bounds not finite or lb > ub;
    an integer variable whose range holds no integer; a gene of OldChrom NaN or outside its
    bounds. Also when np.random.rand returns anything but float64 values in [0, 1) of the shape
    asked for.
    """
