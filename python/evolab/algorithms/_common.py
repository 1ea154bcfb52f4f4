"""What every algorithm shares: the problem as the loop sees it, evaluation through an
executor, the run driver (termination, history, progress, callbacks, checkpoints)."""

from __future__ import annotations

import os
import pickle
import sys
import time
from typing import Any, Callable, Dict, List, Optional

import numpy as np

from ._result import Result

# ---- problems ----


class FunctionProblem:
    """A user's vectorised function with bounds, as the algorithms read a problem.

    ``func(Chrom)`` maps an N x n_var matrix to the N x n_obj ``ObjV``, or to ``(ObjV, CV)`` with
    CV the N x n_constr constraint values (satisfied where <= 0). ``bounds`` is the 2 x n_var
    ``FieldDR`` (row 0 lower, row 1 upper, both included). Picklable when ``func`` is (a
    module-level function), which a process pool or a Dask cluster needs.
    """

    def __init__(self, func: Callable, bounds, varTypes=None, pareto_front=None, name=None):
        self.func = func
        self.FieldDR = np.asarray(bounds, dtype=np.float64).reshape(2, -1)
        self.n_var = self.FieldDR.shape[1]
        self.varTypes = (
            np.zeros((1, self.n_var), dtype=np.int64)
            if varTypes is None
            else np.asarray(varTypes, dtype=np.int64).reshape(1, self.n_var)
        )
        self._front = None if pareto_front is None else np.asarray(pareto_front, dtype=np.float64)
        self.name = name or getattr(func, "__name__", "function")

    def evaluate(self, Chrom):
        return self.func(Chrom)

    def pareto_front(self, n: int = 100):
        if self._front is None:
            raise NotImplementedError(f"{self.name} has no known Pareto front")
        return self._front


def as_problem(problem, bounds=None):
    """`problem` if it has ``evaluate`` and ``FieldDR``; a callable with `bounds` otherwise."""
    if hasattr(problem, "evaluate") and hasattr(problem, "FieldDR"):
        return problem
    if callable(problem):
        if bounds is None:
            raise TypeError("a function as problem needs bounds= (the 2 x n_var FieldDR)")
        return FunctionProblem(problem, bounds)
    raise TypeError("problem must have evaluate(Chrom) and FieldDR, or be a function given with bounds=")


def known_front(problem) -> Optional[np.ndarray]:
    try:
        return np.asarray(problem.pareto_front(), dtype=np.float64)
    except (AttributeError, NotImplementedError, TypeError):
        return None


# ---- evaluation ----


def _evaluate_rows(problem, X):
    """The problem's results for the rows X: (ObjV, CV or None), as float64 matrices."""
    out = problem.evaluate(X)
    if isinstance(out, tuple):
        ObjV, CV = out
        CV = np.asarray(CV, dtype=np.float64)
        CV = CV.reshape(len(X), -1)
    else:
        ObjV, CV = out, None
    ObjV = np.asarray(ObjV, dtype=np.float64)
    if ObjV.ndim == 1:
        ObjV = ObjV.reshape(len(X), -1)
    return ObjV, CV


class Evaluator:
    """Evaluates populations in the caller's process (`executor` None: one call of
    ``problem.evaluate`` on the whole matrix) or through a ``concurrent.futures.Executor``: one
    task per `chunksize` rows, the results gathered in population order, so the result does not
    depend on the executor, its number of workers or the order tasks finish in."""

    def __init__(self, problem, executor=None, chunksize: int = 1):
        if chunksize < 1:
            raise ValueError("chunksize must be at least 1")
        self.problem, self.executor, self.chunksize = problem, executor, int(chunksize)
        self.count = 0
        self.seconds = 0.0

    def __call__(self, X):
        t = time.perf_counter()
        if self.executor is None or len(X) == 0:
            ObjV, CV = _evaluate_rows(self.problem, X)
        else:
            c = self.chunksize
            futures = [self.executor.submit(_evaluate_rows, self.problem, X[i : i + c]) for i in range(0, len(X), c)]
            parts = [f.result() for f in futures]
            ObjV = np.vstack([p[0] for p in parts])
            CV = None if parts[0][1] is None else np.vstack([p[1] for p in parts])
        self.count += len(X)
        self.seconds += time.perf_counter() - t
        return ObjV, CV


def violation(CV, ObjV) -> np.ndarray:
    """Total constraint violation per row (sum of the positive constraint values); rows whose
    objectives are not all finite count as infinitely violated."""
    if CV is None and np.isfinite(ObjV).all():  # the common case, one reduction
        return np.zeros(len(ObjV))
    v = np.zeros(len(ObjV)) if CV is None else np.maximum(CV, 0.0).sum(axis=1)
    bad = ~np.isfinite(ObjV).all(axis=1)
    if bad.any():
        v = v.copy()
        v[bad] = np.inf
    return v


# ---- the history's measures ----


def front_metrics(problem, ref_point, front_of):
    """The history's measures of a state: the hypervolume of `front_of(state)` (an objective
    matrix) against `ref_point` (by default the true front's nadir point plus a tenth of the
    front's extent in each objective) and its IGD against the true front, each None when it
    cannot be known. Returns (metrics, reference point, true front)."""
    front = known_front(problem)
    if ref_point is None and front is not None:
        lo, hi = front.min(axis=0), front.max(axis=0)
        ref_point = hi + 0.1 * (hi - lo)
    ref = None if ref_point is None else np.asarray(ref_point, dtype=np.float64).reshape(-1)
    try:
        from evolab.hypervolume import hypervolume
    except ImportError:  # an installation without the indicator modules
        hypervolume = None
    try:
        from evolab.igd import igd
    except ImportError:
        igd = None

    def metrics(state):
        F = front_of(state)
        out = {"hypervolume": None, "igd": None}
        if ref is not None and hypervolume is not None:
            out["hypervolume"] = hypervolume(F, ref) if len(F) else 0.0
        if front is not None and igd is not None and len(F):
            out["igd"] = float(np.asarray(igd(F, front)).reshape(-1)[0])
        return out

    return metrics, ref, front


def no_metrics(state):
    return {"hypervolume": None, "igd": None}


# ---- the driver ----


class Progress:
    """A tqdm bar when tqdm is installed and stderr is a terminal (or when forced)."""

    def __init__(self, enabled, total):
        self.bar = None
        if enabled is None:
            enabled = sys.stderr.isatty()
        if enabled:
            try:
                from tqdm.auto import tqdm  # type: ignore[import-untyped,unused-ignore]
            except ImportError:  # the optional extra is not installed
                return
            self.bar = tqdm(total=total, unit="gen", leave=True)

    def update(self, entry):
        if self.bar is not None:
            post = {"evals": entry["evaluations"]}
            if entry.get("hypervolume") is not None:
                post["HV"] = f"{entry['hypervolume']:.4f}"
            self.bar.set_postfix(post, refresh=False)
            self.bar.update(1)

    def close(self):
        if self.bar is not None:
            self.bar.close()


class Termination:
    """Stop after `generations` generations (the first population counts as the first),
    `max_evaluations` evaluations, `max_time` seconds, or `stall` generations in which the
    hypervolume grew by no more than `stall_tol` (relative)."""

    def __init__(self, generations=None, max_evaluations=None, max_time=None, stall=None, stall_tol=1e-6):
        self.generations, self.max_evaluations, self.max_time = generations, max_evaluations, max_time
        self.stall, self.stall_tol = stall, stall_tol

    def reason(self, state, elapsed) -> Optional[str]:
        if self.generations is not None and state["generation"] >= self.generations:
            return "generations"
        if self.max_evaluations is not None and state["evaluations"] >= self.max_evaluations:
            return "evaluations"
        if self.max_time is not None and elapsed >= self.max_time:
            return "time"
        if self.stall is not None:
            hv = [h["hypervolume"] for h in state["history"]]
            if len(hv) > self.stall and hv[-1] is not None and hv[-1 - self.stall] is not None:
                if hv[-1] - hv[-1 - self.stall] <= self.stall_tol * max(abs(hv[-1 - self.stall]), 1e-300):
                    return "stalled hypervolume"
        return None


def save_checkpoint(path, state):
    """Pickles the run's state, NumPy's global generator included, atomically."""
    tmp = f"{path}.tmp{os.getpid()}"
    with open(tmp, "wb") as f:
        pickle.dump(state, f, protocol=pickle.HIGHEST_PROTOCOL)
    os.replace(tmp, path)


def load_checkpoint(path) -> Dict[str, Any]:
    with open(path, "rb") as f:
        return pickle.load(f)


def drive(
    algorithm,
    problem,
    *,
    name,
    seed,
    termination: Termination,
    evaluator: Evaluator,
    metrics,
    callback=None,
    progress=None,
    checkpoint=None,
    checkpoint_every=1,
    resume=None,
    settings=None,
):
    """Runs `algorithm` (an object with ``start(evaluate) -> state`` and
    ``step(state, evaluate)``) until `termination`; returns the final state and the reason.

    The state is a dict of plain values and arrays; after every generation it gets a history
    entry, and every `checkpoint_every` generations it is pickled to `checkpoint` together
    with NumPy's global generator state, so that ``resume=`` continues exactly where it stopped.
    """
    callbacks: List[Callable] = (
        [] if callback is None else (list(callback) if isinstance(callback, (list, tuple)) else [callback])
    )
    if resume is not None:
        state = load_checkpoint(resume) if isinstance(resume, (str, os.PathLike)) else resume
        if state.get("algorithm") != name:
            raise ValueError(f"the checkpoint is of {state.get('algorithm')!r}, not of {name!r}")
        state = dict(state)
        state.pop("finished", None)
        np.random.set_state(state["rng"])
        evaluator.count = state["evaluations"]
        start_elapsed = state["elapsed"]
        reason = termination.reason(state, start_elapsed)
        if reason is not None:
            state["finished"] = reason
            return state, reason
    else:
        if seed is not None:
            np.random.seed(seed)
        state = None
        start_elapsed = 0.0
    total = termination.generations
    bar = Progress(progress, total)
    t0 = time.perf_counter()
    reason = None
    try:
        while True:
            if state is None:
                ev0, t = evaluator.seconds, time.perf_counter()
                state = algorithm.start(evaluator)
                state.update(algorithm=name, generation=1, history=[], settings=settings)
            else:
                ev0, t = evaluator.seconds, time.perf_counter()
                algorithm.step(state, evaluator)
                state["generation"] += 1
            dt = time.perf_counter() - t
            dev = evaluator.seconds - ev0
            state["evaluations"] = evaluator.count
            entry = {
                "generation": state["generation"],
                "evaluations": evaluator.count,
                "time_operators": dt - dev,
                "time_evaluation": dev,
            }
            entry.update(metrics(state))
            state["history"].append(entry)
            state["elapsed"] = start_elapsed + time.perf_counter() - t0
            bar.update(entry)
            stop = False
            for cb in callbacks:
                stop = bool(cb(state)) or stop
            reason = "callback" if stop else termination.reason(state, state["elapsed"])
            if reason is not None:
                state["finished"] = reason
            saving = checkpoint is not None and (reason is not None or state["generation"] % checkpoint_every == 0)
            if saving or reason is not None:
                state["rng"] = np.random.get_state()
            if saving:
                save_checkpoint(checkpoint, state)
            if reason is not None:
                break
    finally:
        bar.close()
    return state, reason


def run(
    algorithm,
    problem,
    *,
    name,
    seed,
    termination,
    metrics,
    executor,
    chunksize,
    outcome,
    ref_point=None,
    front=None,
    **driving,
):
    """A whole run: `problem` evaluated through `executor` (chunksize rows a task), `algorithm`
    driven until `termination`, and its ``Result``. `outcome(state)` gives the result's
    population and front, ``(Chrom, NDSet, NDSetObjV)``; `driving` holds drive's callback,
    progress and checkpoint arguments."""
    evaluator = Evaluator(problem, executor, chunksize)
    state, reason = drive(
        algorithm,
        problem,
        name=name,
        seed=seed,
        termination=termination,
        evaluator=evaluator,
        metrics=metrics,
        **driving,
    )
    Chrom, NDSet, NDSetObjV = outcome(state)
    return Result(
        problem=problem,
        algorithm=name,
        Chrom=Chrom,
        ObjV=state["ObjV"],
        CV=state["CV"],
        NDSet=NDSet,
        NDSetObjV=NDSetObjV,
        history=state["history"],
        termination=reason,
        state=state,
        ref_point=ref_point,
        front=front,
    )
