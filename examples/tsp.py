"""A bi-objective travelling salesman run on evolab's operators.

Seeded random cities carry two distance matrices (Euclidean distance on two independent maps), and
a tour is minimised in both lengths at once. Tours are permutations of the city codes 1..n
(0..n-1 would do as well). One generation:
  paretocount   fitness from dominator counts
  archivemerge  the front merged into the archive, archivethin keeping at most 100 tours
  tourselect    parents chosen by binary tournaments on fitness
  permcross     partially matched crossover, every child again a tour
  (swap)        swap mutation written here: two cities of a tour exchange places
  backfill      the fittest offspring replace the least fit parents

Progress shows the archive's hypervolume (evolab.hypervolume) against a reference point fixed from
the first generation (both lengths normalised by the worst random tour), so its growth shows the
front moving. The true front of a random map is unknown, so no IGD is reported here.
"""

import argparse
import sys
import time

import numpy as np
from example_cli import count, quiet_on_closed_pipe, seed

from evolab.archivemerge import archivemerge
from evolab.archivethin import archivethin
from evolab.backfill import backfill
from evolab.hypervolume import hypervolume
from evolab.paretocount import paretocount
from evolab.permcross import permcross
from evolab.tourselect import tourselect

ARCHIVE = 100


def make_maps(n, rs):
    maps = []
    for _ in range(2):
        xy = rs.rand(n, 2)
        maps.append(np.sqrt(((xy[:, None, :] - xy[None, :, :]) ** 2).sum(axis=2)))
    return maps


def tour_lengths(Chrom, maps):
    idx = Chrom - 1  # codes 1..n
    nxt = np.roll(idx, -1, axis=1)
    return np.column_stack([D[idx, nxt].sum(axis=1) for D in maps])


def swap_mutation(Chrom, pm):
    """With probability pm per tour, exchange two random positions."""
    Chrom = Chrom.copy()
    rows = np.where(np.random.rand(len(Chrom)) < pm)[0]
    a = np.random.randint(0, Chrom.shape[1], size=len(rows))
    b = np.random.randint(0, Chrom.shape[1], size=len(rows))
    Chrom[rows, a], Chrom[rows, b] = Chrom[rows, b], Chrom[rows, a]
    return Chrom


def run(cities, pop, generations, seed, quiet=False):
    np.random.seed(seed)
    maps = make_maps(cities, np.random.RandomState(seed))
    Chrom = np.array([np.random.permutation(cities) + 1 for _ in range(pop)])
    ObjV = tour_lengths(Chrom, maps)
    ref = ObjV.max(axis=0)
    NDSet, NDSetObjV = np.empty((0, cities), dtype=Chrom.dtype), np.empty((0, 2))
    history, op_time = [], 0.0
    every = max(1, generations // 20)
    t0 = time.perf_counter()
    for gen in range(1, generations + 1):
        t = time.perf_counter()
        FitnV, frontIdx = paretocount(ObjV)
        FitnV, NDSet, NDSetObjV, _ = archivemerge(Chrom, ObjV, FitnV, NDSet, NDSetObjV, frontIdx)
        NDSet, NDSetObjV = archivethin(NDSet, NDSetObjV, ARCHIVE)
        op_time += time.perf_counter() - t
        SelCh = Chrom[tourselect(FitnV, pop)]
        t = time.perf_counter()
        SelCh = permcross(SelCh, 0.9)
        op_time += time.perf_counter() - t
        SelCh = swap_mutation(SelCh, 0.5)
        ObjVSel = tour_lengths(SelCh, maps)
        t = time.perf_counter()
        FitnVSel, _ = paretocount(ObjVSel)
        Chrom, ObjV = backfill(Chrom, SelCh, 1, 1, 0.9, FitnV, FitnVSel, ObjV, ObjVSel)
        op_time += time.perf_counter() - t
        hv = hypervolume(NDSetObjV / ref, (1.0, 1.0))
        history.append(hv)
        if not quiet and (gen % every == 0 or gen == generations):
            end = "\n" if not sys.stdout.isatty() or gen == generations else "\r"
            print(f"gen {gen:4d}/{generations}  archive {len(NDSet):3d}  normalised HV {hv:.4f}", end=end, flush=True)
    return NDSetObjV, history, time.perf_counter() - t0, op_time


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cities", type=count(3), default=30, help="number of cities (default 30)")
    ap.add_argument("--pop", type=count(2, even=True), default=100, help="population size, even (default 100)")
    ap.add_argument("--generations", type=count(0), default=1000, help="number of generations (default 1000)")
    ap.add_argument("--seed", type=seed, default=7, help="seed of NumPy's global generator (default 7)")
    ap.add_argument("--plot", metavar="FILE.png", help="save a picture of the final front")
    args = ap.parse_args(argv)
    NDSetObjV, history, elapsed, op_time = run(args.cities, args.pop, args.generations, args.seed)
    if not history:
        print(f"no generations run; {len(NDSetObjV)} tours on the front")
    else:
        print(
            f"normalised hypervolume {history[0]:.4f} -> {history[-1]:.4f}; {len(NDSetObjV)} tours on the final front"
        )
        print(
            f"{elapsed / args.generations * 1e3:.2f} ms per generation, of which evolab's operators {op_time / elapsed:.0%}"
        )
    if args.plot:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        plt.figure(figsize=(5, 4))
        order = np.argsort(NDSetObjV[:, 0])
        plt.plot(
            NDSetObjV[order, 0],
            NDSetObjV[order, 1],
            "o-",
            ms=4,
            label=f"evolab archive: {len(NDSetObjV)} non-dominated tours",
        )
        plt.xlabel("length on map 1")
        plt.ylabel("length on map 2")
        plt.title(f"TSP, {args.cities} cities, two maps: front after {args.generations} generations", fontsize=10)
        plt.legend(title="both lengths minimised", fontsize=9)
        plt.tight_layout()
        plt.savefig(args.plot, dpi=120)
        print(f"picture saved to {args.plot}")


if __name__ == "__main__":
    quiet_on_closed_pipe(main)
