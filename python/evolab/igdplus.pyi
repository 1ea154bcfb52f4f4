from numpy.typing import ArrayLike

def igdplus(ObjV: ArrayLike, refSet: ArrayLike) -> float:
    """igdplus: inverted generational distance plus (IGD+).

    value = igdplus(ObjV, refSet)

    The mean, over the reference points z, of the distance d+(z, a) to the nearest row a of ObjV,
    where only a's excess over z counts (minimisation; smaller is better):
        d+(z, a) = sqrt(sum_i max(a_i - z_i, 0)^2)
        IGD+(ObjV, refSet) = (1/|refSet|) * sum_{z in refSet} min_{a in ObjV} d+(z, a)
    Unlike IGD it is weakly Pareto compliant. Ishibuchi, Masuda, Tanigaki & Nojima (2015); the
    definition of moocore.igd_plus and pymoo's IGDPlus.

    Parameters:
        ObjV   - (array) N x M objective values of the approximation set, one row per point; any
                 real dtype (bool, integer, floating) and memory layout, or anything np.asarray
                 makes a two-dimensional array of.
        refSet - (array) R x M reference points, R >= 1.

    Result:
        value  - (float) a Python float.

    Notes: values are converted to float64 first; each pair's terms are added up in column order,
    and the mean's sum is correctly rounded (as math.fsum), so the result does not depend on the
    order of the rows. An empty ObjV gives inf. Rows that another row dominates (no better in any
    objective) are never nearer and are partly screened out first; no N x R matrix is held. Nothing
    is drawn or written.

    Errors (RuntimeError, in this order): ObjV not of real numbers, ObjV not two-dimensional, the
    same for refSet, different column counts, refSet without rows, NaN or infinity in ObjV, then in
    refSet.
    """
