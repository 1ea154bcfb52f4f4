from typing import Any, Optional

import numpy as np
from numpy.typing import ArrayLike, NDArray

def sbxcross(
    OldChrom: NDArray[Any],
    FieldDR: NDArray[Any],
    XOVR: float = 0.9,
    eta: float = 15,
    varTypes: Optional[ArrayLike] = None,
) -> NDArray[np.float64]:
    """sbxcross: bounded simulated binary crossover.

    Rows are paired in order (0 with 1, 2 with 3, ...); with an odd number of rows the last row is
    copied. Each pair crosses with probability XOVR; in a crossing pair each gene crosses with
    probability 0.5, and genes whose parents differ by at most 1e-14 stay as they are. Children
    are clipped into [lb, ub] and the two children of a gene are exchanged with probability 0.5
    (as pymoo and Deb's NSGA-II code do). Integer variables are then rounded to the nearest
    integer (ties to even) and clipped to the integers of their range.

    Call forms: sbxcross(OldChrom, FieldDR), sbxcross(OldChrom, FieldDR, XOVR),
    sbxcross(OldChrom, FieldDR, XOVR, eta), sbxcross(OldChrom, FieldDR, XOVR, eta, varTypes).

    Parameters:
        OldChrom: the Nind x Nvar population, exactly a two-dimensional ndarray of any real
            numeric dtype, layout and byte order; every gene within FieldDR.
        FieldDR: 2 x Nvar, row 0 the lower bounds lb, row 1 the upper bounds ub, both included
            (as rangespec makes it); finite, lb <= ub.
        XOVR: crossover probability of each pair, in [0, 1]; default 0.9.
        eta: distribution index, finite and >= 0; default 15. Larger keeps children closer.
        varTypes: Nvar values, 0 real and 1 integer; None (default): all real.

    Returns:
        NewChrom, a new Nind x Nvar float64 array (integer variables hold integral values).
        OldChrom is not written.

    Formula (Deb & Agrawal 1995, bounded form of Deb & Goyal 1996): with y1 <= y2 the parents,
    delta = y2 - y1 and u uniform in [0, 1): beta = 1 + 2 (y1 - lb) / delta (1 + 2 (ub - y2) /
    delta for the upper child), alpha = 2 - beta^-(eta+1), betaq = (u alpha)^(1/(eta+1)) if
    u <= 1/alpha, else (1 / (2 - u alpha))^(1/(eta+1)); c1, c2 = 0.5 ((y1 + y2) -/+ betaq delta).

    Draws: every call that passes the checks makes two draws from NumPy's global generator,
    whatever XOVR is: R0 = np.random.rand(Npairs) (pair k crosses where R0[k] < XOVR), then
    R = np.random.rand(Npairs, Nvar) (gene j of a crossing pair crosses where q = R[k, j] < 0.5;
    4q >= 1 then exchanges the children and u = 4q - (4q >= 1)). Npairs = Nind // 2.

    Errors (RuntimeError, in this order, all before any draw): OldChrom not a two-dimensional
    real numeric ndarray; FieldDR not a 2 x Nvar real numeric ndarray; XOVR outside [0, 1]; eta
    not a finite number >= 0; varTypes not Nvar values of 0 or 1; bounds not finite or lb > ub;
    an integer variable whose range holds no integer; a gene of OldChrom NaN or outside its
    bounds. Also when np.random.rand returns anything but float64 values in [0, 1) of the shape
    asked for.
    """
