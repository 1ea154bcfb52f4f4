"""NSGA-II (Deb, Pratap, Agarwal & Meyarivan 2002) on evolab's operators."""

from __future__ import annotations

import numpy as np

from evolab.crowdspan import crowdspan
from evolab.paretolayers import paretolayers
from evolab.polyjolt import polyjolt
from evolab.popmake import popmake
from evolab.sbxcross import sbxcross
from evolab.tourselect import tourselect

from ._common import Termination, as_problem, front_metrics, no_metrics, run, violation


def rank_and_crowding(ObjV, CV):
    """Constraint-domination levels and crowding distances of a population.

    Feasible rows (no violation) are sorted into Pareto levels 1, 2, ... by ``paretolayers``;
    infeasible rows come after every feasible one, a level per distinct violation in ascending
    order (under constraint domination the smaller violation dominates). The crowding
    distance is ``crowdspan`` within each feasible level, 0 for infeasible rows.
    """
    N = len(ObjV)
    if not CV.any():  # all feasible, the common case: without masks
        _, levels = paretolayers(ObjV, N)
        return levels[:, 0], crowdspan(ObjV, levels)[:, 0]
    feas = CV <= 0
    nf = int(np.count_nonzero(feas))
    if nf == N:
        _, levels = paretolayers(ObjV, N)
        return levels[:, 0], crowdspan(ObjV, levels)[:, 0]
    rank = np.empty(N)
    crowd = np.zeros(N)
    top = 0.0
    if nf:
        F = ObjV[feas]
        _, levels = paretolayers(F, nf)
        rank[feas] = levels[:, 0]
        crowd[feas] = crowdspan(F, levels)[:, 0]
        top = float(levels.max())
    _, dense = np.unique(CV[~feas], return_inverse=True)
    rank[~feas] = top + 1 + dense.reshape(-1)
    return rank, crowd


def crowded_order(rank, crowd):
    """Rows by rank ascending, then crowding descending; equal pairs in row order."""
    return np.lexsort((-crowd, rank))


def survival_order(rank, crowd):
    """Rows by rank ascending, then crowding descending, equal (rank, crowding) pairs in random
    order (pymoo's randomized argsort of the last front). In row order the parents, which come
    first in the combined population, would always win such ties over their children.
    Draws: np.random.rand(len(rank))."""
    return np.lexsort((np.random.rand(len(rank)), -crowd, rank))


def tournament_key(rank, crowd):
    """A fitness column that orders rows as the crowded comparison does (larger wins; equal
    (rank, crowding) pairs tie), for ``tourselect``."""
    order = crowded_order(rank, crowd)
    r, c = rank[order], crowd[order]
    new = np.ones(len(order), dtype=bool)
    new[1:] = (r[1:] != r[:-1]) | (c[1:] != c[:-1])
    dense = np.cumsum(new)
    key = np.empty(len(order))
    key[order] = -dense
    return key.reshape(-1, 1)


_HASH_MULTIPLIERS: dict = {}


def row_hashes(X):
    """A 64-bit hash of each row's float64 bit patterns (times fixed odd multipliers, summed
    with wrap-around): equal rows hash equally; distinct rows collide with a chance of about
    N^2 / 2^64, and a collision only costs one more mating."""
    X = np.ascontiguousarray(X, dtype=np.float64)
    n = X.shape[1]
    mult = _HASH_MULTIPLIERS.get(n)
    if mult is None:
        mult = (np.arange(1, 2 * n + 1, 2, dtype=np.uint64) * np.uint64(0x9E3779B97F4A7C15)) | np.uint64(1)
        _HASH_MULTIPLIERS[n] = mult
    return X.view(np.uint64) @ mult  # integer products wrap around, as the sum's do


def new_rows(h, seen):
    """Indices (ascending) of the hashes h not in the set `seen` and not equal to an earlier
    one of h; adds those hashes to `seen`."""
    hl = h.tolist()
    batch = set(hl)
    if len(batch) == len(hl):  # no repeats within h (the common case): set operations only
        old = batch & seen
        seen |= batch
        if not old:
            return np.arange(len(hl))
        keep = np.ones(len(hl), dtype=bool)
        for x in old:
            keep[hl.index(x)] = False
        return keep.nonzero()[0]
    keep = []
    for i, x in enumerate(hl):
        if x not in seen:
            seen.add(x)
            keep.append(i)
    return np.array(keep, dtype=np.intp)


def spare_children(N):
    """How many more children than places the first round of mating breeds when duplicates
    are eliminated: a tenth, at least two (a pair)."""
    return max(2, N // 10)


# Below this many tournaments (the top-ups after duplicate elimination) plain Python decides
# them faster than the array operations' fixed costs.
FEW_TOURNAMENTS = 8


def permutations(N, k):
    """k random permutations of range(N), one after the other: the same numbers, from the same
    draws, as np.random.permutation(N) called k times (which shuffles an arange in place)."""
    if k == 1:
        return np.random.permutation(N)
    P = np.empty((k, N), dtype=np.intp)
    P[:] = np.arange(N)
    for row in P:
        np.random.shuffle(row)
    return P.reshape(-1)


def dominance_tournament(ObjV, CV, crowd, n, constrained=None):
    """Winners of n binary tournaments as pymoo's NSGA2 holds them: contenders from
    concatenated random permutations of the population (each row in two tournaments per
    generation), the smaller violation winning where one is infeasible, else the dominating
    row, else the larger crowding distance, remaining ties by a coin. Draws: as many
    np.random.permutation(N) as 2 n rows need, then one np.random.rand(n). `constrained`:
    whether CV holds a violation (None: looked up)."""
    N = len(ObjV)
    P = permutations(N, -(-2 * n // N) if N else 0)
    a, b = P[0 : 2 * n : 2], P[1 : 2 * n : 2]
    coin = np.random.rand(n) < 0.5
    if constrained is None:
        constrained = bool(CV.any())
    if n <= FEW_TOURNAMENTS:
        return few_tournament_winners(ObjV, CV, crowd, a, b, coin, constrained)
    return tournament_winners(ObjV, CV, crowd, a, b, coin, constrained)


# the integer that holds a row of M booleans, for a row-wise "any" by one comparison
_ROW_OF_BOOLS = {1: np.uint8, 2: np.uint16, 4: np.uint32, 8: np.uint64}


def any_per_row(B):
    """B.any(axis=1) for a C-contiguous boolean matrix (one integer per row where M bytes make one)."""
    word = _ROW_OF_BOOLS.get(B.shape[1])
    if word is None:
        return B.any(axis=1)
    return B.view(word).reshape(-1) != 0


def tournament_winners(ObjV, CV, crowd, a, b, coin, constrained=None):
    """The winners of the tournaments a[i] against b[i] (coin[i]: a wins a full tie), as arrays.
    `constrained`: whether CV holds a violation (None: looked up)."""
    n = len(a)
    if ObjV.shape[1]:
        # a dominates b where a is better in some objective and b in none
        Fa, Fb = ObjV.take(a, axis=0), ObjV.take(b, axis=0)
        a_less, b_less = any_per_row(Fa < Fb), any_per_row(Fb < Fa)
    else:  # no objectives: nobody dominates
        a_less = b_less = np.zeros(n, dtype=bool)
    ca, cb = crowd.take(a), crowd.take(b)
    a_wins = (ca > cb) | ((ca == cb) & coin)
    # one-sided dominance decides, otherwise the crowding comparison
    np.copyto(a_wins, a_less, where=a_less != b_less)
    if CV.any() if constrained is None else constrained:
        va, vb = CV.take(a), CV.take(b)
        infeasible = (va > 0) | (vb > 0)
        by_cv = (va < vb) | ((va == vb) & coin)
        np.copyto(a_wins, by_cv, where=infeasible)
    return np.where(a_wins, a, b)


def few_tournament_winners(ObjV, CV, crowd, a, b, coin, constrained=True):
    """As ``tournament_winners``, one tournament at a time on Python floats (the same IEEE
    comparisons, so the same winners); `constrained` False skips the violations (all zero)."""
    n = len(a)
    both = np.concatenate([a, b])  # one gather per array for both sides
    idx, F, cd = both.tolist(), ObjV.take(both, axis=0).tolist(), crowd.take(both).tolist()
    v = CV.take(both).tolist() if constrained else [0.0] * (2 * n)
    al, bl, Fa, Fb, cal, cbl, val, vbl = idx[:n], idx[n:], F[:n], F[n:], cd[:n], cd[n:], v[:n], v[n:]
    winners = []
    for x, y, ca, cb, va, vb, c, ia, ib in zip(Fa, Fb, cal, cbl, val, vbl, coin.tolist(), al, bl):
        if va > 0 or vb > 0:
            a_wins = va < vb or (va == vb and c)
        else:
            a_less = b_less = False
            for p, q in zip(x, y):
                if p < q:
                    a_less = True
                elif q < p:
                    b_less = True
            a_wins = a_less if a_less != b_less else (ca > cb or (ca == cb and c))
        winners.append(ia if a_wins else ib)
    return np.array(winners, dtype=a.dtype)


def all_real_as_none(varTypes, n_var):
    """None where varTypes gives all n_var variables as real (what the operators take as all
    real, without reading and checking a varTypes array on every call), else varTypes."""
    if varTypes is not None:
        v = np.asarray(varTypes)
        if v.size == n_var and v.dtype.kind in "biuf" and not v.any():
            return None
    return varTypes


class NSGA2:
    def __init__(
        self, problem, pop_size, XOVR, eta_c, Pm, eta_m, eliminate_duplicates, tournament="dominance", Pm_row=0.9
    ):
        self.tournament = tournament
        self.problem = problem
        self.N = int(pop_size)
        self.FieldDR = np.asarray(problem.FieldDR, dtype=np.float64)
        n_var = self.FieldDR.shape[1]
        self.varTypes = all_real_as_none(getattr(problem, "varTypes", None), n_var)
        if Pm is None:  # pymoo's prob_var
            Pm = min(0.5, 1.0 / n_var) if n_var else 0.0
        self.XOVR, self.eta_c, self.Pm, self.eta_m, self.Pm_row = XOVR, eta_c, Pm, eta_m, Pm_row
        self.eliminate_duplicates = eliminate_duplicates

    def mutate(self, SelCh):
        """Polynomial mutation of a share Pm_row of the rows (each row by a coin), Pm per gene
        within them: pymoo's PM. Draws: np.random.rand(n), then polyjolt's one draw."""
        kept = np.random.rand(len(SelCh)) >= self.Pm_row  # the rows not mutated (Pm_row is not NaN)
        Mutated = polyjolt(SelCh, self.FieldDR, self.Pm, self.eta_m, self.varTypes)  # a new array
        np.copyto(Mutated, SelCh, where=kept[:, None])
        return Mutated

    def offspring(self, Chrom, key, n=None, state=None, constrained=None):
        n = self.N if n is None else n + n % 2  # pairs
        if self.tournament == "dominance":
            winners = dominance_tournament(state["ObjV"], state["CV"], state["crowd"], n, constrained)
            SelCh = Chrom.take(winners, axis=0)
        else:
            SelCh = Chrom.take(tourselect(key, n, 2), axis=0)
        SelCh = sbxcross(SelCh, self.FieldDR, self.XOVR, self.eta_c, self.varTypes)
        return self.mutate(SelCh)

    def start(self, evaluate):
        Chrom = popmake("real", self.N, self.FieldDR, self.varTypes)
        ObjV, CV = evaluate(Chrom)
        cv = violation(CV, ObjV)
        rank, crowd = rank_and_crowding(ObjV, cv)
        return {"Chrom": Chrom, "ObjV": ObjV, "CV": cv, "rank": rank, "crowd": crowd}

    def step(self, state, evaluate):
        Chrom = state["Chrom"]
        N = self.N
        key = tournament_key(state["rank"], state["crowd"]) if self.tournament == "rank" else None
        constrained = bool(state["CV"].any())
        if not self.eliminate_duplicates:
            Q = self.offspring(Chrom, key, state=state, constrained=constrained)
        else:
            # as pymoo's default: offspring equal to a parent or to an earlier child are replaced
            # by new ones (at most 100 rounds; then the remaining places keep duplicates). The
            # first round breeds a tenth more children than places and keeps the first N
            # distinct ones: at pymoo's defaults about 4 % of the children are copies (a pair
            # left uncrossed, then unmutated), and without the spares nearly every generation
            # would need a second round of mating. The population's row hashes are kept from the
            # generation that made it.
            Q = self.offspring(Chrom, key, N + spare_children(N), state=state, constrained=constrained)
            hP = state.get("row_hashes")
            if hP is None or len(hP) != len(Chrom):
                hP = row_hashes(Chrom)
            seen = set(hP.tolist())
            h = row_hashes(Q)
            fresh = new_rows(h, seen)
            if len(fresh) > N:  # the spares not needed: no later child is their copy
                seen.difference_update(h.take(fresh[N:]).tolist())
                fresh = fresh[:N]
            if len(fresh) == len(Q):
                hashes = [h]
            else:
                Q, hashes = Q.take(fresh, axis=0), [h.take(fresh)]
            rounds = 0
            while len(Q) < N and rounds < 100:
                more = self.offspring(Chrom, key, N - len(Q), state=state, constrained=constrained)
                h = row_hashes(more)
                fresh = new_rows(h, seen)[: N - len(Q)]
                Q = np.concatenate([Q, more.take(fresh, axis=0)])
                hashes.append(h.take(fresh))
                rounds += 1
            if len(Q) < N:
                more = self.offspring(Chrom, key, N - len(Q), state=state, constrained=constrained)[: N - len(Q)]
                Q = np.concatenate([Q, more])
                hashes.append(row_hashes(more))
            hashes.insert(0, hP)
        ObjVQ, CVQ = evaluate(Q)
        cvq = violation(CVQ, ObjVQ)
        R = np.concatenate([Chrom, Q])
        ObjVR = np.concatenate([state["ObjV"], ObjVQ])
        cvR = np.concatenate([state["CV"], cvq])
        rank, crowd = rank_and_crowding(ObjVR, cvR)
        keep = survival_order(rank, crowd)[:N]
        state.update(
            Chrom=R.take(keep, axis=0),
            ObjV=ObjVR.take(keep, axis=0),
            CV=cvR.take(keep),
            rank=rank.take(keep),
            crowd=crowd.take(keep),
        )
        if self.eliminate_duplicates:
            state["row_hashes"] = np.concatenate(hashes).take(keep)


def nondominated(state):
    """The feasible rows of the first level: (Chrom, ObjV)."""
    sel = (state["rank"] == 1) & (state["CV"] <= 0)
    return state["Chrom"][sel], state["ObjV"][sel]


def nsga2(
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
    eliminate_duplicates=True,
    tournament="dominance",
    Pm_row=0.9,
    max_evaluations=None,
    max_time=None,
    stall=None,
    stall_tol=1e-6,
    ref_point=None,
    history_metrics=True,
    executor=None,
    chunksize=1,
    callback=None,
    progress=None,
    checkpoint=None,
    checkpoint_every=1,
    resume=None,
):
    """NSGA-II: binary tournaments on dominance then crowding, SBX and polynomial mutation,
    (mu + lambda) survival by ``paretolayers`` and ``crowdspan``; constraints by constraint
    domination. Returns a ``Result``.

    problem: anything with ``FieldDR`` (2 x n_var bounds), optional ``varTypes`` and a
        vectorised ``evaluate(Chrom)`` returning ObjV or (ObjV, CV), or a function with `bounds`.
    pop_size: population size, also the number of offspring per generation.
    generations: the run stops after this many generations, the first population counting as
        the first (pymoo's n_gen): pop_size * generations evaluations. None: no limit.
    seed: seeds NumPy's global generator (``np.random.seed``), the operators' one source of
        draws; None leaves it as it is.
    XOVR, eta_c: SBX probability per pair and distribution index (pymoo's 0.9 and 15).
    Pm, eta_m: polynomial mutation probability per gene (None: min(0.5, 1 / n_var)) and
        index (20).
    Pm_row: the probability that a child is mutated at all (pymoo's PM: 0.9), so a gene
        mutates with probability Pm_row * Pm.
    tournament: "dominance" (pymoo's and Deb's code: contenders from random permutations,
        the smaller violation, else the dominating row, else the larger crowding, else a coin)
        or "rank" (``tourselect`` on rank, then crowding).
    eliminate_duplicates: offspring equal to a parent or an earlier child are mated again
        (pymoo's default).
    max_evaluations, max_time, stall, stall_tol: further termination (evaluations, seconds,
        generations without relative hypervolume growth above stall_tol).
    ref_point: the hypervolume's reference point (default from the problem's true front).
    history_metrics: False leaves the hypervolume and IGD out of the history (and the stall
        termination without a measure).
    executor, chunksize: evaluate through a ``concurrent.futures.Executor``, one task per
        chunksize rows, gathered in population order.
    callback: a callable (or a list) called with the state dict after every generation; a
        true return value stops the run.
    progress: a tqdm progress bar (None: when stderr is a terminal and tqdm is installed).
    checkpoint, checkpoint_every: pickle the state (NumPy's global generator included) to this
        path every so many generations and at the end; resume: a checkpoint path (or state) to
        continue from, with the same arguments otherwise; the result equals the uninterrupted
        run's.
    """
    problem = as_problem(problem, bounds)
    if tournament not in ("rank", "dominance"):
        raise ValueError("tournament must be 'rank' or 'dominance'")
    if not 0.0 <= Pm_row <= 1.0:
        raise ValueError("Pm_row must be in [0, 1]")
    algo = NSGA2(problem, pop_size, XOVR, eta_c, Pm, eta_m, eliminate_duplicates, tournament, Pm_row)
    metrics, ref, front = front_metrics(problem, ref_point, lambda state: nondominated(state)[1])
    if not history_metrics:
        metrics = no_metrics
    return run(
        algo,
        problem,
        name="nsga2",
        seed=seed,
        termination=Termination(generations, max_evaluations, max_time, stall, stall_tol),
        metrics=metrics,
        executor=executor,
        chunksize=chunksize,
        outcome=lambda state: (state["Chrom"], *nondominated(state)),
        ref_point=ref,
        front=front,
        callback=callback,
        progress=progress,
        checkpoint=checkpoint,
        checkpoint_every=checkpoint_every,
        resume=resume,
    )
