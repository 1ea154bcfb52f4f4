"""evolab: exact, fast C++ operators for evolutionary optimisation.

Each operator lives in its own extension module, for example
``from evolab.paretocount import paretocount``. The modules are also reached as attributes of
the package, imported on first use: ``import evolab; evolab.paretocount.paretocount(ObjV)``.
"""

import importlib as _importlib

from ._modules import MODULES as _MODULES
from ._modules import VERSION as __version__  # noqa: F401  (the package attribute)

__all__ = list(_MODULES)


def __getattr__(name):
    if name in _MODULES:
        return _importlib.import_module("." + name, __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(_MODULES))
