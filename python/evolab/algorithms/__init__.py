"""Whole algorithms on evolab's operators: ``nsga2``, ``ga`` and ``archivega``.

Pure Python orchestration; every generation's work is done by the native operators. Every
random number comes from NumPy's global generator (``seed=`` seeds it), so a run repeats bit
for bit, whatever executor evaluates the population.
"""

from ._archivega import archivega
from ._common import FunctionProblem, as_problem, load_checkpoint
from ._ga import ga
from ._nsga2 import nsga2
from ._result import Result

__all__ = ["nsga2", "ga", "archivega", "Result", "FunctionProblem", "as_problem", "load_checkpoint"]
