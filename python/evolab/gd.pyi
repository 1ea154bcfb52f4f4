from numpy.typing import ArrayLike

def gd(ObjV: ArrayLike, refSet: ArrayLike) -> float:
    """gd: generational distance (GD).

    value = gd(ObjV, refSet)

    The mean, over the rows of ObjV, of the Euclidean distance to the nearest reference point
    (minimisation; smaller is better):
        GD(ObjV, refSet) = (1/|ObjV|) * sum_{a in ObjV} min_{z in refSet} ||a - z||_2
    Van Veldhuizen & Lamont (1998), in the mean (p = 1) form of pymoo's GD and of moocore's GD_p
    (inside avg_hausdorff_dist), not the original sqrt(sum d_i^2) / |ObjV|.

    Parameters:
        ObjV   - (array) N x M objective values of the approximation set, one row per point; any
                 real dtype (bool, integer, floating) and memory layout, or anything np.asarray
                 makes a two-dimensional array of.
        refSet - (array) R x M reference points, R >= 1.

    Result:
        value  - (float) a Python float.

    Notes: values are converted to float64 first; each pair's squared distance is added up in
    column order, and the mean's sum is correctly rounded (as math.fsum), so the result does not
    depend on the order of the rows. An empty ObjV gives inf, as for igd (an empty approximation is
    the worst one). No N x R matrix is held: a k-d tree over refSet for large sets of few
    objectives, blocked brute force otherwise. Nothing is drawn or written.

    Errors (RuntimeError, in this order): ObjV not of real numbers, ObjV not two-dimensional, the
    same for refSet, different column counts, refSet without rows, NaN or infinity in ObjV, then in
    refSet.
    """
