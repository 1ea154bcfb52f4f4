"""The result of a run: final population, its non-dominated set, history, pictures."""

from __future__ import annotations

from typing import Optional

import numpy as np


class Result:
    """What a run of ``nsga2``, ``ga`` or ``archivega`` returns.

    ``Chrom``, ``ObjV``, ``LegV`` (N x 1, 1 feasible, 0 not) and ``CV`` (total violation per row)
    describe the final population; ``NDSet`` and ``NDSetObjV`` its feasible non-dominated rows
    (``archivega``: its archive; ``ga``: the best feasible row). ``history`` is a list with one
    dict per generation: ``generation``, ``evaluations``, ``hypervolume`` and ``igd`` (None
    when unknown), ``time_operators`` and ``time_evaluation`` in seconds. ``generations``,
    ``evaluations``, ``elapsed`` (seconds), ``termination`` (why the run stopped), ``state``
    (what a checkpoint holds) complete it.
    """

    def __init__(
        self,
        *,
        problem,
        algorithm,
        Chrom,
        ObjV,
        CV,
        NDSet,
        NDSetObjV,
        history,
        termination,
        state,
        ref_point=None,
        front=None,
    ):
        self.problem = problem
        self.algorithm = algorithm
        self.Chrom = Chrom
        self.ObjV = ObjV
        self.CV = CV
        self.LegV = (CV <= 0).astype(np.int64).reshape(-1, 1)
        self.NDSet = NDSet
        self.NDSetObjV = NDSetObjV
        self.history = history  # a list of dicts, one per generation
        self.termination = termination
        self.state = state
        self.ref_point = ref_point
        self.front = front

    @property
    def generations(self) -> int:
        return self.history[-1]["generation"] if self.history else 0

    @property
    def evaluations(self) -> int:
        return self.history[-1]["evaluations"] if self.history else 0

    @property
    def elapsed(self) -> float:
        return float(self.state.get("elapsed", 0.0))

    @property
    def hypervolume(self) -> Optional[float]:
        return self.history[-1].get("hypervolume") if self.history else None

    def series(self, key: str) -> np.ndarray:
        """One history column as a float array (NaN where unknown)."""
        return np.array([np.nan if h.get(key) is None else h[key] for h in self.history], dtype=float)

    def __repr__(self) -> str:
        hv = self.hypervolume
        return (
            f"Result({self.algorithm} on {getattr(self.problem, 'name', self.problem)!s}: "
            f"{self.generations} generations, {self.evaluations} evaluations, "
            f"{len(self.NDSetObjV)} non-dominated" + (f", HV {hv:.6g}" if hv is not None else "") + ")"
        )

    # ---- pictures (matplotlib, an optional extra) ----

    def plot(self, ax=None, show_front=True, filename=None):
        """The non-dominated set against the problem's true front (2 or 3 objectives); returns
        the figure. With `filename` the figure is also saved there."""
        import matplotlib.pyplot as plt

        F = np.asarray(self.NDSetObjV)
        M = F.shape[1]
        if M not in (2, 3):
            raise ValueError(f"plot draws 2 or 3 objectives, not {M}")
        if ax is None:
            fig = plt.figure(figsize=(5.5, 4.5))
            ax = fig.add_subplot(111, projection="3d" if M == 3 else None)
        fig = ax.figure
        if show_front and self.front is not None:
            P = self.front
            if M == 2:
                P = P[np.argsort(P[:, 0])]
                ax.plot(P[:, 0], P[:, 1], "k-", lw=1, label="true front")
            else:
                ax.scatter(P[:, 0], P[:, 1], P[:, 2], s=2, c="0.6", label="true front")
        if M == 2:
            ax.plot(F[:, 0], F[:, 1], "o", ms=4, label=f"{self.algorithm} ({len(F)})")
        else:
            ax.scatter(F[:, 0], F[:, 1], F[:, 2], s=10, label=f"{self.algorithm} ({len(F)})")
            ax.set_zlabel("$f_3$")
        ax.set_xlabel("$f_1$")
        ax.set_ylabel("$f_2$")
        name = getattr(self.problem, "name", "")
        ax.set_title(f"{name} after {self.evaluations} evaluations")
        ax.legend()
        if filename is not None:
            fig.savefig(filename, dpi=120)
        return fig

    def plot_history(self, filename=None):
        """Hypervolume and IGD per generation (the ones known); returns the figure."""
        import matplotlib.pyplot as plt

        keys = [k for k in ("hypervolume", "igd") if np.isfinite(self.series(k)).any()]
        if not keys:
            raise ValueError("the history holds no hypervolume or IGD (no reference point or true front)")
        fig, axes = plt.subplots(1, len(keys), figsize=(5 * len(keys), 3.6), squeeze=False)
        x = self.series("evaluations")
        for ax, key in zip(axes[0], keys):
            ax.plot(x, self.series(key))
            ax.set_xlabel("evaluations")
            ax.set_ylabel(key)
            if key == "igd":
                ax.set_yscale("log")
        fig.suptitle(f"{self.algorithm} on {getattr(self.problem, 'name', '')}")
        fig.tight_layout()
        if filename is not None:
            fig.savefig(filename, dpi=120)
        return fig
