"""The interface every benchmark problem of evolab.problems shares."""

from __future__ import annotations

from typing import Any, Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

FloatArray = NDArray[np.float64]


class Problem:
    """A problem to minimise, evaluated a whole population at a time.

    Attributes: ``n_var`` decision variables, ``n_obj`` objectives, ``n_constr`` constraints
    (0 for an unconstrained problem), ``FieldDR`` the 2 x n_var float64 bounds (row 0 lower,
    row 1 upper, both included: the form ``rangespec`` gives and ``stepjolt`` reads),
    ``varTypes`` the 1 x n_var int64 row of variable kinds (0 real, 1 integer).
    ``xl``, ``xu`` and ``n_ieq_constr`` are pymoo's names for the same things.

    ``evaluate(Chrom)`` takes an N x n_var population and returns the N x n_obj ``ObjV``, or
    ``(ObjV, CV)`` for a constrained problem, CV being the N x n_constr constraint values,
    satisfied where <= 0 (pymoo's G). ``feasible(CV)`` turns CV into the N x 1 ``LegV`` column
    (1 feasible, 0 infeasible) that the operators read. Results are new float64 arrays.
    """

    n_var: int
    n_obj: int
    n_constr: int = 0

    def __init__(
        self,
        n_var: int,
        n_obj: int,
        xl: ArrayLike,
        xu: ArrayLike,
        n_constr: int = 0,
        varTypes: Optional[ArrayLike] = None,
    ) -> None:
        self.n_var = int(n_var)
        self.n_obj = int(n_obj)
        self.n_constr = int(n_constr)
        if self.n_var < 1 or self.n_obj < 1:
            raise ValueError(
                f"{self.name}: n_var and n_obj must be at least 1, got n_var={self.n_var}, n_obj={self.n_obj}"
            )
        lb = np.broadcast_to(np.asarray(xl, dtype=np.float64), (self.n_var,))
        ub = np.broadcast_to(np.asarray(xu, dtype=np.float64), (self.n_var,))
        self.FieldDR = np.vstack([lb, ub])
        self.varTypes = (
            np.zeros((1, self.n_var), dtype=np.int64)
            if varTypes is None
            else np.asarray(varTypes, dtype=np.int64).reshape(1, self.n_var)
        )

    @property
    def name(self) -> str:
        return type(self).__name__

    @property
    def xl(self) -> FloatArray:
        return self.FieldDR[0].copy()

    @property
    def xu(self) -> FloatArray:
        return self.FieldDR[1].copy()

    @property
    def n_ieq_constr(self) -> int:
        return self.n_constr

    def __repr__(self) -> str:
        return f"{self.name}(n_var={self.n_var}, n_obj={self.n_obj})"

    def _check(self, Chrom: ArrayLike) -> FloatArray:
        X = np.asarray(Chrom)
        if X.dtype.kind not in "biuf":
            raise ValueError(f"{self.name}.evaluate: Chrom must hold real numbers, got dtype {X.dtype}")
        if X.ndim != 2 or X.shape[1] != self.n_var:
            raise ValueError(
                f"{self.name}.evaluate: Chrom must be N x {self.n_var} (one row per individual), got shape {X.shape}"
            )
        return X.astype(np.float64, copy=False)

    def evaluate(self, Chrom: ArrayLike) -> Union[FloatArray, Tuple[FloatArray, FloatArray]]:
        return self._evaluate(self._check(Chrom))

    def _evaluate(self, X: FloatArray) -> Any:
        raise NotImplementedError

    @staticmethod
    def feasible(CV: ArrayLike) -> NDArray[np.int64]:
        """The N x 1 LegV of an N x C constraint matrix: 1 where every value is <= 0, else 0
        (NaN counts as violated). A 1-D CV is read as one constraint per row."""
        CV = np.asarray(CV, dtype=np.float64)
        if CV.ndim == 1:
            CV = CV.reshape(-1, 1)
        if CV.ndim != 2:
            raise ValueError(f"feasible: CV must be N x C, got shape {CV.shape}")
        return np.asarray((CV <= 0).all(axis=1, keepdims=True), dtype=np.int64)

    def pareto_front(self, n: int = 100) -> FloatArray:
        """n points of the true Pareto front (or the reference set the class documents)."""
        raise NotImplementedError(f"{self.name} has no known Pareto front")

    def ideal_point(self) -> FloatArray:
        return self.pareto_front().min(axis=0)

    def nadir_point(self) -> FloatArray:
        return self.pareto_front().max(axis=0)


class UnconstrainedProblem(Problem):
    """A problem without constraints: ``evaluate`` returns ObjV alone."""

    def evaluate(self, Chrom: ArrayLike) -> FloatArray:
        return np.ascontiguousarray(self._evaluate(self._check(Chrom)), dtype=np.float64)


class ConstrainedProblem(Problem):
    """A problem with constraints: ``evaluate`` returns (ObjV, CV), CV satisfied where <= 0."""

    def evaluate(self, Chrom: ArrayLike) -> Tuple[FloatArray, FloatArray]:
        ObjV, CV = self._evaluate(self._check(Chrom))
        return (
            np.ascontiguousarray(ObjV, dtype=np.float64),
            np.ascontiguousarray(CV, dtype=np.float64).reshape(len(ObjV), self.n_constr),
        )


def _positive_count(n: int) -> int:
    if isinstance(n, bool) or int(n) != n or n < 1:
        raise ValueError(f"pareto_front: n must be a positive integer, got {n!r}")
    return int(n)
