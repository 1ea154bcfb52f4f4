"""Benchmark problems, vectorised over the rows of a population.

Each is a class named as in the literature, with pymoo's parameter names:
``ZDT1()``, ``DTLZ2(n_var=12, n_obj=3)``, ``WFG1(n_var=..., n_obj=..., k=...)``, ``BNH()``,
``C2DTLZ2(n_var=12, n_obj=3)``. ``evaluate(Chrom)`` maps an N x n_var population to the
N x n_obj ObjV (and the N x n_constr CV of a constrained problem, satisfied where <= 0);
``FieldDR`` and ``varTypes`` describe the variables the way the operators read them.
"""

from ._base import ConstrainedProblem, Problem, UnconstrainedProblem
from .constrained import BNH, OSY, TNK
from .dtlz import C2DTLZ2, DTLZ1, DTLZ2, DTLZ3, DTLZ4, DTLZ5, DTLZ6, DTLZ7
from .wfg import WFG1, WFG2, WFG3, WFG4, WFG5, WFG6, WFG7, WFG8, WFG9
from .zdt import ZDT1, ZDT2, ZDT3, ZDT4, ZDT6

__all__ = [
    "Problem",
    "UnconstrainedProblem",
    "ConstrainedProblem",
    "ZDT1",
    "ZDT2",
    "ZDT3",
    "ZDT4",
    "ZDT6",
    "DTLZ1",
    "DTLZ2",
    "DTLZ3",
    "DTLZ4",
    "DTLZ5",
    "DTLZ6",
    "DTLZ7",
    "WFG1",
    "WFG2",
    "WFG3",
    "WFG4",
    "WFG5",
    "WFG6",
    "WFG7",
    "WFG8",
    "WFG9",
    "BNH",
    "TNK",
    "OSY",
    "C2DTLZ2",
]
