from numpy.typing import ArrayLike

def igd(ObjV: ArrayLike, refSet: ArrayLike) -> float:
    """igd: inverted generational distance (IGD).

    value = igd(ObjV, refSet)

    The mean, over the reference points, of the Euclidean distance to the nearest row of ObjV
    (minimisation; smaller is better):
        IGD(ObjV, refSet) = (1/|refSet|) * sum_{z in refSet} min_{a in ObjV} ||a - z||_2
    Coello Coello & Reyes Sierra (2004); Bosman & Thierens (2003); the definition of moocore.igd
    and pymoo's IGD.

    Parameters:
        ObjV   - (array) N x M objective values of the approximation set, one row per point; any
                 real dtype (bool, integer, floating) and memory layout, or anything np.asarray
                 makes a two-dimensional array of.
        refSet - (array) R x M reference points (usually on the true Pareto front), R >= 1.

    Result:
        value  - (float) a Python float.

    Notes: values are converted to float64 first; each pair's squared distance is added up in
    column order, and the mean's sum is correctly rounded (as math.fsum), so the result does not
    depend on the order of the rows of either set. An empty ObjV gives inf (every reference point
    is infinitely far from an empty set). No N x R matrix is held: a k-d tree over ObjV for large
    sets of few objectives, blocked brute force otherwise. Nothing is drawn or written.

    Errors (RuntimeError, in this order): ObjV not of real numbers, ObjV not two-dimensional, the
    same for refSet, different column counts, refSet without rows, NaN or infinity in ObjV, then in
    refSet.
    """
