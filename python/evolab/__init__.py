"""evolab: exact, fast C++ operators for evolutionary optimisation.

Each operator lives in its own extension module and is imported on its own,
for example ``from evolab.paretocount import paretocount``.
"""

__version__ = "0.1.0"

__all__ = [
    "archivemerge", "archivethin", "backfill", "locusvec", "paretocount",
    "paretolayers", "paretosweep", "permcross", "stepjolt", "tanglecross",
    "twincross", "unicross", "crowdspan", "sbxcross", "polyjolt", "gaussjolt", "diffcross",
    "rangespec", "popmake", "digitdecode", "tourselect", "wheelselect", "spanselect",
    "hypervolume", "hvcontrib",
    "igd", "igdplus", "gd", "spacing",
]
