"""Benchmark problems, vectorised over the rows of a population.

Each is a class named as in the literature, with pymoo's parameter names and defaults:
``ZDT1()``, ``DTLZ2(n_var=12, n_obj=3)``, ``WFG1(n_var=..., n_obj=..., k=...)``, ``BNH()``.
"""
from ._base import Problem

__all__ = ["Problem"]
