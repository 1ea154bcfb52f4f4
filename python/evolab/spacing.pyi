from numpy.typing import ArrayLike

def spacing(ObjV: ArrayLike) -> float:
    """spacing: Schott's spacing.

    value = spacing(ObjV)

    The sample standard deviation of each row's city-block (L1) distance to its nearest other row
    (smaller is more even; 0 when every nearest distance is the same):
        d_i  = min_{k != i} sum_j |ObjV[i, j] - ObjV[k, j]|
        dbar = (1/N) * sum_i d_i
        S    = sqrt(sum_i (d_i - dbar)^2 / (N - 1))
    Schott (1995), dividing by N - 1. pymoo's SpacingIndicator divides by N (Deb 2001's form): the
    two differ by the factor sqrt(N / (N - 1)). moocore has no spacing.

    Parameters:
        ObjV  - (array) N x M objective values, one row per point; any real dtype (bool, integer,
                floating) and memory layout, or anything np.asarray makes a two-dimensional array of.

    Result:
        value - (float) a Python float.

    Notes: values are converted to float64 first; equal rows are at distance 0 from each other.
    Both sums are correctly rounded (as math.fsum), so the result does not depend on the order of
    the rows. Fewer than two rows give 0.0 (no distances to compare). Distances or sums beyond the
    float64 range give inf. No N x N matrix is held: a k-d tree for large sets of few objectives,
    blocked brute force otherwise. Nothing is drawn or written.

    Errors (RuntimeError, in this order): ObjV not of real numbers, ObjV not two-dimensional, NaN
    or infinity in ObjV.
    """
