"""A single-objective genetic algorithm on evolab's operators."""

from __future__ import annotations

import numpy as np

from evolab.polyjolt import polyjolt
from evolab.popmake import popmake
from evolab.sbxcross import sbxcross
from evolab.tourselect import tourselect

from ._common import Termination, as_problem, run, violation


def feasibility_order(f, cv):
    """Rows best first: feasible ones by objective, then infeasible ones by violation (Deb's
    feasibility rules, 2000); equal pairs in row order."""
    return np.lexsort((np.where(cv > 0, 0.0, f), cv))


def order_key(order, f, cv):
    """A fitness column for ``tourselect`` ordering rows as `order` does, equal rows tying."""
    fo, co = np.where(cv > 0, 0.0, f)[order], cv[order]
    new = np.ones(len(order), dtype=bool)
    new[1:] = (fo[1:] != fo[:-1]) | (co[1:] != co[:-1])
    key = np.empty(len(order))
    key[order] = -np.cumsum(new)
    return key.reshape(-1, 1)


class GA:
    def __init__(self, problem, pop_size, XOVR, eta_c, Pm, eta_m, TourSize):
        self.N = int(pop_size)
        self.FieldDR = np.asarray(problem.FieldDR, dtype=np.float64)
        self.varTypes = getattr(problem, "varTypes", None)
        self.XOVR, self.eta_c, self.Pm, self.eta_m, self.TourSize = XOVR, eta_c, Pm, eta_m, TourSize

    @staticmethod
    def objective(ObjV):
        if ObjV.shape[1] != 1:
            raise ValueError(f"ga minimises one objective; the problem gives {ObjV.shape[1]}")
        return np.where(np.isfinite(ObjV[:, 0]), ObjV[:, 0], 0.0)

    def start(self, evaluate):
        Chrom = popmake("real", self.N, self.FieldDR, self.varTypes)
        ObjV, CV = evaluate(Chrom)
        cv = violation(CV, ObjV)
        order = feasibility_order(self.objective(ObjV), cv)
        return {"Chrom": Chrom[order], "ObjV": ObjV[order], "CV": cv[order]}

    def step(self, state, evaluate):
        Chrom, ObjV, cv = state["Chrom"], state["ObjV"], state["CV"]
        f = self.objective(ObjV)
        key = order_key(np.arange(len(f)), f, cv)  # the population is kept best first
        SelCh = Chrom[tourselect(key, self.N, self.TourSize)]
        SelCh = sbxcross(SelCh, self.FieldDR, self.XOVR, self.eta_c, self.varTypes)
        Q = polyjolt(SelCh, self.FieldDR, self.Pm, self.eta_m, self.varTypes)
        ObjVQ, CVQ = evaluate(Q)
        R, ObjVR = np.vstack([Chrom, Q]), np.vstack([ObjV, ObjVQ])
        cvR = np.concatenate([cv, violation(CVQ, ObjVQ)])
        keep = feasibility_order(self.objective(ObjVR), cvR)[: self.N]  # elitist (mu + lambda)
        state.update(Chrom=R[keep], ObjV=ObjVR[keep], CV=cvR[keep])


def best_feasible(state):
    """The population, and its best feasible row as the front (none while no row is feasible)."""
    best = np.flatnonzero(state["CV"] <= 0)[:1]  # kept best first
    return state["Chrom"], state["Chrom"][best], state["ObjV"][best]


def ga(
    problem,
    pop_size=100,
    generations=250,
    seed=None,
    *,
    bounds=None,
    XOVR=0.9,
    eta_c=15,
    Pm=None,
    eta_m=20,
    TourSize=2,
    max_evaluations=None,
    max_time=None,
    executor=None,
    chunksize=1,
    callback=None,
    progress=None,
    checkpoint=None,
    checkpoint_every=1,
    resume=None,
):
    """A single-objective genetic algorithm: tournaments of TourSize on Deb's feasibility rules
    (feasible rows by objective, then infeasible ones by total violation), SBX and polynomial
    mutation, elitist (mu + lambda) survival of the best pop_size rows.

    Arguments as ``nsga2``'s (problem, termination, executor, callbacks, progress, checkpoints).
    The history records ``best``, the objective of the best feasible row (None while no row is
    feasible); ``NDSet``/``NDSetObjV`` hold that row (empty while none is feasible).
    """
    problem = as_problem(problem, bounds)
    algo = GA(problem, pop_size, XOVR, eta_c, Pm, eta_m, TourSize)

    def metrics(state):
        feas = state["CV"] <= 0
        return {"hypervolume": None, "igd": None, "best": float(state["ObjV"][feas, 0].min()) if feas.any() else None}

    return run(
        algo,
        problem,
        name="ga",
        seed=seed,
        termination=Termination(generations, max_evaluations, max_time),
        metrics=metrics,
        executor=executor,
        chunksize=chunksize,
        outcome=best_feasible,
        callback=callback,
        progress=progress,
        checkpoint=checkpoint,
        checkpoint_every=checkpoint_every,
        resume=resume,
    )
