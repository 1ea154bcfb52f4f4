"""The archive GA: dominator-count fitness, an archive of non-dominated solutions cut by
crowding distance, tournaments, double-point crossover and integer mutation on a grid, and
re-insertion of the fittest offspring over the least fit parents."""

from __future__ import annotations

import numpy as np

from evolab.archivemerge import archivemerge
from evolab.archivethin import archivethin
from evolab.backfill import backfill
from evolab.paretocount import paretocount
from evolab.popmake import popmake
from evolab.stepjolt import stepjolt
from evolab.tourselect import tourselect
from evolab.twincross import twincross

from ._common import Termination, as_problem, front_metrics, run, violation


class ArchiveGA:
    def __init__(self, problem, pop_size, archive_size, grid, XOVR, Pm, elite_fraction, INSR):
        self.N = int(pop_size)
        self.archive_size = int(archive_size)
        self.grid = int(grid)
        FieldDR = np.asarray(problem.FieldDR, dtype=np.float64)
        self.lb, self.width = FieldDR[0], FieldDR[1] - FieldDR[0]
        n = FieldDR.shape[1]
        self.Grid = np.vstack([np.zeros(n), np.full(n, float(self.grid))])  # genes k = 0 .. grid
        self.XOVR, self.Pm, self.elite_fraction, self.INSR = XOVR, Pm, elite_fraction, INSR

    def decode(self, Chrom):
        """Gene k of a variable stands for lb + k / grid * (ub - lb)."""
        return self.lb + Chrom / self.grid * self.width

    def evaluate(self, evaluate, Chrom):
        ObjV, CV = evaluate(self.decode(Chrom))
        cv = violation(CV, ObjV)
        ObjV = np.where(np.isfinite(ObjV), ObjV, np.nan)  # NaN rows are infeasible for the operators
        return ObjV, cv

    def start(self, evaluate):
        Chrom = popmake("real", self.N, self.Grid, np.ones(self.Grid.shape[1])).astype(np.int64)
        ObjV, cv = self.evaluate(evaluate, Chrom)
        state = {"Chrom": Chrom, "ObjV": ObjV, "CV": cv, "NDSet": Chrom[:0], "NDSetObjV": ObjV[:0]}
        self.archive(state)
        return state

    def archive(self, state):
        """The population's front into the archive, the archive cut by crowding distance; the
        fitness of the population for the next breeding."""
        Chrom, ObjV, cv = state["Chrom"], state["ObjV"], state["CV"]
        LegV = (cv <= 0).astype(np.float64).reshape(-1, 1)
        FitnV, frontIdx = paretocount(ObjV, LegV)
        FitnV, NDSet, NDSetObjV, _ = archivemerge(
            Chrom, ObjV, FitnV, state["NDSet"], state["NDSetObjV"], frontIdx, LegV
        )
        NDSet, NDSetObjV = archivethin(NDSet, NDSetObjV, self.archive_size)
        state.update(FitnV=FitnV, NDSet=NDSet, NDSetObjV=NDSetObjV)

    def step(self, state, evaluate):
        Chrom, FitnV, NDSet = state["Chrom"], state["FitnV"], state["NDSet"]
        # mating pool: tournament winners, and a share drawn from the archive
        n_arch = min(len(NDSet), int(self.N * self.elite_fraction))
        parents = Chrom[tourselect(FitnV, self.N - n_arch)]
        elite = NDSet[np.random.randint(0, max(len(NDSet), 1), size=n_arch)]
        SelCh = np.vstack([parents, elite])[np.random.permutation(self.N)]
        SelCh = stepjolt(twincross(SelCh, self.XOVR), self.Grid, self.Pm)
        ObjVSel, cvSel = self.evaluate(evaluate, SelCh)
        LegVSel = (cvSel <= 0).astype(np.float64).reshape(-1, 1)
        FitnVSel, _ = paretocount(ObjVSel, LegVSel)
        # the violation travels with the objectives, as one more column
        ObjVCh = np.column_stack([state["ObjV"], state["CV"]])
        Chrom, ObjVCh = backfill(
            Chrom, SelCh, 1, 1, self.INSR, FitnV, FitnVSel, ObjVCh, np.column_stack([ObjVSel, cvSel])
        )
        state.update(Chrom=Chrom, ObjV=ObjVCh[:, :-1].copy(), CV=ObjVCh[:, -1].copy())
        self.archive(state)


def archivega(
    problem,
    pop_size=100,
    generations=2000,
    seed=None,
    *,
    bounds=None,
    archive_size=100,
    grid=1000,
    XOVR=0.9,
    Pm=None,
    elite_fraction=0.25,
    INSR=0.9,
    ref_point=None,
    max_evaluations=None,
    max_time=None,
    stall=None,
    stall_tol=1e-6,
    executor=None,
    chunksize=1,
    callback=None,
    progress=None,
    checkpoint=None,
    checkpoint_every=1,
    resume=None,
):
    """The archive GA. Every variable is an integer gene k in [0, grid] standing for
    lb + k / grid * (ub - lb). One generation:

      paretocount   fitness of the population from its dominator counts
      archivemerge  the population's front merged into an archive of non-dominated solutions
      archivethin   the archive cut back to at most archive_size members by crowding distance
      tourselect    parents by fitness; elite_fraction of the pool drawn from the archive
                    (np.random.randint), the pool shuffled (np.random.permutation)
      twincross     reduced-surrogate double-point crossover with probability XOVR
      stepjolt      integer mutation within the grid (Pm None: 0.7 / n_var)
      backfill      a fraction INSR of the offspring, the fittest, over the least fit parents

    Constraints through LegV (infeasible rows never join the archive). The history's
    hypervolume and IGD are the archive's. ``Chrom`` and ``NDSet`` of the result are decoded
    to the variables' values. Other arguments as ``nsga2``'s.
    """
    problem = as_problem(problem, bounds)
    if Pm is None:
        Pm = 0.7 / problem.FieldDR.shape[1]
    algo = ArchiveGA(problem, pop_size, archive_size, grid, XOVR, Pm, elite_fraction, INSR)
    metrics, ref, front = front_metrics(problem, ref_point, lambda state: state["NDSetObjV"])
    return run(
        algo,
        problem,
        name="archivega",
        seed=seed,
        termination=Termination(generations, max_evaluations, max_time, stall, stall_tol),
        metrics=metrics,
        executor=executor,
        chunksize=chunksize,
        outcome=lambda state: (algo.decode(state["Chrom"]), algo.decode(state["NDSet"]), state["NDSetObjV"]),
        ref_point=ref,
        front=front,
        callback=callback,
        progress=progress,
        checkpoint=checkpoint,
        checkpoint_every=checkpoint_every,
        resume=resume,
    )
