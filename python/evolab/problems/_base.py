"""The interface every benchmark problem of evolab.problems shares."""
from __future__ import annotations

from typing import Optional, Tuple, Union

import numpy as np
from numpy.typing import NDArray


class Problem:
    """A problem to minimise, evaluated a whole population at a time.

    Attributes: ``n_var`` decision variables, ``n_obj`` objectives, ``n_constr`` constraints
    (0 for an unconstrained problem), ``FieldDR`` the 2 x n_var float64 bounds (row 0 lower,
    row 1 upper, both included: the form ``rangespec`` gives and ``stepjolt`` reads),
    ``varTypes`` the 1 x n_var int64 row of variable kinds (0 real, 1 integer).

    ``evaluate(Chrom)`` takes an N x n_var population and returns the N x n_obj ``ObjV``, or
    ``(ObjV, CV)`` for a constrained problem, CV being the N x n_constr constraint values,
    satisfied where <= 0. ``feasible(CV)`` turns CV into the N x 1 ``LegV`` column (1 feasible,
    0 infeasible) that the operators read.
    """

    n_var: int
    n_obj: int
    n_constr: int = 0

    def __init__(self, n_var: int, n_obj: int, xl, xu, n_constr: int = 0, varTypes=None):
        self.n_var = int(n_var)
        self.n_obj = int(n_obj)
        self.n_constr = int(n_constr)
        lb = np.broadcast_to(np.asarray(xl, dtype=np.float64), (self.n_var,))
        ub = np.broadcast_to(np.asarray(xu, dtype=np.float64), (self.n_var,))
        self.FieldDR = np.vstack([lb, ub])
        self.varTypes = (np.zeros((1, self.n_var), dtype=np.int64) if varTypes is None
                         else np.asarray(varTypes, dtype=np.int64).reshape(1, self.n_var))

    @property
    def name(self) -> str:
        return type(self).__name__

    def __repr__(self) -> str:
        return f"{self.name}(n_var={self.n_var}, n_obj={self.n_obj})"

    def evaluate(self, Chrom) -> Union[NDArray[np.float64], Tuple[NDArray[np.float64], NDArray[np.float64]]]:
        X = np.asarray(Chrom, dtype=np.float64)
        if X.ndim != 2 or X.shape[1] != self.n_var:
            raise ValueError(f"{self.name}.evaluate: Chrom must be N x {self.n_var}, got shape {X.shape}")
        return self._evaluate(X)

    def _evaluate(self, X):
        raise NotImplementedError

    @staticmethod
    def feasible(CV) -> NDArray[np.int64]:
        CV = np.asarray(CV, dtype=np.float64)
        if CV.ndim == 1:
            CV = CV.reshape(-1, 1)
        return (CV <= 0).all(axis=1, keepdims=True).astype(np.int64)

    def pareto_front(self, n: int = 100) -> NDArray[np.float64]:
        """n points of the true Pareto front (or the reference set the class documents)."""
        raise NotImplementedError(f"{self.name} has no known Pareto front")

    def ideal_point(self) -> NDArray[np.float64]:
        return self.pareto_front().min(axis=0)

    def nadir_point(self) -> NDArray[np.float64]:
        return self.pareto_front().max(axis=0)
