"""Two builds of evolab side by side: every operator on the workloads of the other benchmarks.

One process cannot hold two builds of the package, so each interpreter (a virtual environment
with one build installed) runs all the cases in a worker process of its own, in alternating
rounds; a case's time is the smallest of its per-round medians, and the ratio is the old build's
time over the new one's (above 1: the new build is faster). Only evolab is timed: the peers'
figures are in the other benchmarks.

Usage: python benchmarks/compare_builds.py OLD_PYTHON NEW_PYTHON [--rounds 3] [--time 0.1]
       [--only SUBSTRING ...]
"""

import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def uniform(rs, N, M):
    return rs.rand(N, M)


def simplex(rs, N, M):
    E = -np.log(rs.rand(N, M))
    return E / E.sum(axis=1, keepdims=True)


def sphere(rs, N, M):
    X = np.abs(rs.randn(N, M))
    return X / np.linalg.norm(X, axis=1, keepdims=True)


def cases():
    """(name, call) pairs; each call is built on seeded data and draws from NumPy's generator,
    which is reseeded before every case."""
    from evolab.archivemerge import archivemerge
    from evolab.archivethin import archivethin
    from evolab.backfill import backfill
    from evolab.crowdspan import crowdspan
    from evolab.diffcross import diffcross
    from evolab.digitdecode import digitdecode
    from evolab.gaussjolt import gaussjolt
    from evolab.gd import gd
    from evolab.hvcontrib import hvcontrib
    from evolab.hypervolume import hypervolume
    from evolab.igd import igd
    from evolab.igdplus import igdplus
    from evolab.locusvec import locusvec
    from evolab.paretocount import paretocount
    from evolab.paretolayers import paretolayers
    from evolab.paretosweep import paretosweep
    from evolab.permcross import permcross
    from evolab.polyjolt import polyjolt
    from evolab.popmake import popmake
    from evolab.rangespec import rangespec
    from evolab.sbxcross import sbxcross
    from evolab.spacing import spacing
    from evolab.spanselect import spanselect
    from evolab.stepjolt import stepjolt
    from evolab.tanglecross import tanglecross
    from evolab.tourselect import tourselect
    from evolab.wheelselect import wheelselect
    from multicross import multicross

    rs = np.random.RandomState(12345)
    out = []

    def add(name, fn):
        out.append((name, fn))

    for shape, gen in (("uniform", uniform), ("simplex", simplex)):
        for M in (2, 3, 5):
            for N in (100, 1000, 10000):
                F = gen(rs, N, M)
                add(f"paretolayers {shape} M={M} N={N}", lambda F=F: paretolayers(F, F.shape[0] + 1))
                add(f"paretosweep {shape} M={M} N={N}", lambda F=F: paretosweep(F))
                if shape == "uniform":
                    add(f"paretocount M={M} N={N}", lambda F=F: paretocount(F))
    for M in (2, 3):
        for n in (100, 1000):
            for a in (100, 1000):
                Phen, ObjV = rs.rand(n, 10), rs.rand(n, M)
                A = simplex(rs, a, M) + 0.3
                NDSet = rs.rand(a, 10)
                add(
                    f"archivemerge pop={n} archive={a} M={M}",
                    lambda Phen=Phen, ObjV=ObjV, NDSet=NDSet, A=A: archivemerge(
                        Phen, ObjV, np.ones((Phen.shape[0], 1)), NDSet, A
                    ),
                )
        for rows in (200, 2000, 20000):
            F = simplex(rs, rows, M)
            add(f"archivethin rows={rows} M={M}", lambda F=F: archivethin(F, F, F.shape[0] // 2))
    for Nind in (100, 1000):
        for Lind in (20, 200):
            P = np.argsort(rs.rand(Nind, Lind), axis=1) + 1
            add(f"permcross {Nind} x {Lind}", lambda P=P: permcross(P, 1))
    lb = rs.randint(-20, 10, 300)
    FieldInt = np.array([lb, lb + rs.randint(1, 30, 300)]).astype(float)
    genes = np.array([rs.randint(FieldInt[0], FieldInt[1] + 1) for _ in range(1000)])
    for label, G in (("int64", genes), ("float64", genes.astype(float))):
        for Pm in (None, 0.5):
            add(f"stepjolt {label} Pm={Pm}", lambda G=G, Pm=Pm: stepjolt(G, FieldInt, Pm))
    for N, SUBPOP, Select, INSR in (
        (1000, 10, 0, 1),
        (1000, 10, 1, 1),
        (1000, 10, 0, 0.5),
        (1000, 10, 1, 0.5),
        (1000, 1, 0, 1),
        (10000, 10, 1, 1),
    ):
        Chrom, SelCh = rs.rand(N, 30), rs.rand(N, 30)
        rest = (SelCh, SUBPOP, Select, INSR, rs.rand(N, 1), rs.rand(N, 1), rs.rand(N, 2), rs.rand(N, 2))
        add(
            f"backfill {N} x 30 SUBPOP={SUBPOP} Select={Select} INSR={INSR}",
            lambda Chrom=Chrom, rest=rest: backfill(Chrom, *rest),
        )
    for cols in (100, 1000):
        P = rs.randint(0, 2, (1000, cols))
        for Npt in (0, 1, 2, 5):
            add(f"multicross 1000 x {cols} Npt={Npt}", lambda P=P, Npt=Npt: multicross(P, 0.7, Npt, 1))
    pair = rs.rand(2, 4)
    add("tanglecross 2 x 4", lambda: tanglecross(pair, 0.7))
    FieldDR = np.vstack([np.zeros(30), np.ones(30)])
    for N in (100, 1000):
        X, fit = rs.rand(N, 30), rs.rand(N, 1)
        add(f"tourselect {N}", lambda fit=fit: tourselect(fit, fit.shape[0]))
        add(f"wheelselect {N}", lambda fit=fit: wheelselect(fit, fit.shape[0]))
        add(f"spanselect {N}", lambda fit=fit: spanselect(fit, fit.shape[0]))
        add(f"sbxcross {N} x 30", lambda X=X: sbxcross(X, FieldDR))
        add(f"polyjolt {N} x 30", lambda X=X: polyjolt(X, FieldDR))
        add(f"gaussjolt {N} x 30", lambda X=X: gaussjolt(X, FieldDR))
        add(f"diffcross {N} x 30", lambda X=X: diffcross(X, FieldDR))
        add(f"popmake real {N} x 30", lambda N=N: popmake("real", N, FieldDR))
    for M in (2, 3, 30):
        for N in (100, 1000, 10000):
            F = simplex(rs, N, M)
            add(f"crowdspan M={M} N={N}", lambda F=F: crowdspan(F))
    for shape, gen in (("uniform", uniform), ("front", sphere)):
        for M, sizes in ((2, (100, 10000)), (3, (1000, 10000)), (4, (100, 1000)), (5, (100, 1000))):
            for N in sizes:
                F = gen(rs, N, M)
                ref = np.full(M, 1.1)
                add(f"hypervolume {shape} M={M} N={N}", lambda F=F, ref=ref: hypervolume(F, ref))
                if M <= 3:
                    add(f"hvcontrib {shape} M={M} N={N}", lambda F=F, ref=ref: hvcontrib(F, ref))
    for M in (2, 5):
        R = sphere(rs, 1000, M)
        for N in (1000, 10000):
            F = uniform(rs, N, M)
            add(f"igd M={M} N={N}", lambda F=F, R=R: igd(F, R))
            add(f"igdplus M={M} N={N}", lambda F=F, R=R: igdplus(F, R))
            add(f"gd M={M} N={N}", lambda F=F, R=R: gd(F, R))
        S = sphere(rs, 1000, M)
        add(f"spacing M={M} N=1000", lambda S=S: spacing(S))
    Chrom = rs.randint(0, 2, (1000, 60))
    SegLen, Field = np.array([20, 20, 20]), np.array([[0.0, 0, 0], [1, 1, 1]])
    add("digitdecode 1000 x 60", lambda: digitdecode(Chrom, SegLen, Field))
    add("locusvec 30 segments", lambda: locusvec(np.full((1, 30), 2), np.full((1, 30), 5)))
    add("rangespec 30", lambda: rangespec(np.zeros(30), np.ones(30)))
    return out


def worker(min_time, only):
    sys.path.insert(0, HERE)
    from harness import median_time

    times = {}
    for name, fn in cases():
        if only and not any(s in name for s in only):
            continue
        np.random.seed(0)
        times[name] = median_time(fn, min_time=min_time, max_repeat=2000)
    json.dump(times, sys.stdout)


def fmt(t):
    return f"{t * 1e6:.1f} µs" if t < 1e-3 else f"{t * 1e3:.2f} ms"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old_python")
    ap.add_argument("new_python")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--time", type=float, default=0.1, help="seconds of timing per case and round")
    ap.add_argument("--only", nargs="*", default=[], help="cases whose names contain one of these")
    args = ap.parse_args()
    best = {"old": {}, "new": {}}
    for _ in range(args.rounds):
        for label, python in (("old", args.old_python), ("new", args.new_python)):
            # Outside the source tree, so that each interpreter imports its own installed build.
            run = subprocess.run(
                [os.path.abspath(python), os.path.abspath(__file__), "--worker", str(args.time), *args.only],
                capture_output=True,
                text=True,
                cwd="/",
            )
            if run.returncode:
                sys.exit(f"{python}: the worker failed\n{run.stderr}")
            for name, t in json.loads(run.stdout).items():
                best[label][name] = min(t, best[label].get(name, float("inf")))
    names = [n for n in best["new"] if n in best["old"]]
    ratios = [best["old"][n] / best["new"][n] for n in names]
    print(f"{len(names)} cases, best of {args.rounds} alternating rounds ({time.strftime('%Y-%m-%d')})\n")
    print("| case | old | new | old / new |\n|---|---|---|---|")
    for n, r in zip(names, ratios):
        print(f"| {n} | {fmt(best['old'][n])} | {fmt(best['new'][n])} | {r:.2f} |")
    print(
        f"\nsmallest ratio {min(ratios):.2f} ({names[ratios.index(min(ratios))]}), "
        f"median {sorted(ratios)[len(ratios) // 2]:.2f}"
    )


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        worker(float(sys.argv[2]), sys.argv[3:])
    else:
        main()
