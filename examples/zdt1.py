"""Solve ZDT1 (30 variables, two objectives) with a genetic algorithm made of evolab's operators.

Every variable is an integer gene k in [0, 1000] standing for x = k / 1000. One generation:
  paretocount   fitness of the population from its dominator counts
  archivemerge  the population's front merged into an archive of non-dominated solutions
  archivethin   the archive cut back to at most 100 members by crowding distance
  (tournament)  parents chosen by fitness, written here with NumPy, some taken from the archive
  twincross     reduced-surrogate double-point crossover
  stepjolt      integer mutation within the bounds
  backfill      the fittest offspring replace the least fit parents

The true front is f2 = 1 - sqrt(f1), whose hypervolume against the reference point (1, 1) is 2/3.
"""
import argparse
import os
import sys
import time

import numpy as np

from evolab.archivemerge import archivemerge
from evolab.archivethin import archivethin
from evolab.backfill import backfill
from evolab.paretocount import paretocount
from evolab.stepjolt import stepjolt
from evolab.twincross import twincross

NVAR = 30
SCALE = 1000
ARCHIVE = 100
TRUE_HV = 2.0 / 3.0


def count(minimum, even=False):
    """An argparse type: an int of at least `minimum` (and even), refused with argparse's own error."""

    def parse(text):
        value = int(text)  # a ValueError becomes argparse's "invalid ... value"
        if value < minimum or (even and value % 2):
            raise argparse.ArgumentTypeError(
                f"must be {'an even number' if even else 'a whole number'} of at least {minimum}, not {text}"
            )
        return value

    parse.__name__ = "int"  # argparse names the type in "invalid int value"
    return parse


def seed(text):  # argparse: "invalid seed value" for text that is no int
    value = int(text)
    if not 0 <= value < 2**32:
        raise argparse.ArgumentTypeError(f"must be in [0, 2**32), not {text}")
    return value


def quiet_on_closed_pipe(main):
    """Run main; when the reader of stdout goes away (`| head -1`), end quietly, as command-line tools do."""
    try:
        main()
        sys.stdout.flush()
    except BrokenPipeError:
        # Python flushes stdout again at exit: point it at /dev/null so that flush does not fail too.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def zdt1(Chrom):
    x = Chrom / SCALE
    f1 = x[:, 0]
    g = 1 + 9 * x[:, 1:].sum(axis=1) / (NVAR - 1)
    f2 = g * (1 - np.sqrt(f1 / g))
    return np.column_stack([f1, f2])


def hypervolume(ObjV, ref=(1.0, 1.0)):
    """Area dominated by the points and bounded by `ref` (two minimised objectives)."""
    P = ObjV[(ObjV[:, 0] < ref[0]) & (ObjV[:, 1] < ref[1])]
    if len(P) == 0:
        return 0.0
    P = P[np.lexsort((P[:, 1], P[:, 0]))]  # by f1, then f2
    front, best = [], ref[1]
    for f1, f2 in P:  # the non-dominated staircase
        if f2 < best:
            front.append((f1, f2))
            best = f2
    area = 0.0
    for k, (f1, f2) in enumerate(front):
        nxt = front[k + 1][0] if k + 1 < len(front) else ref[0]
        area += (nxt - f1) * (ref[1] - f2)
    return area


def tournament(FitnV, n, size=2):
    """Indices of n winners of `size`-way tournaments on FitnV (larger is better)."""
    contenders = np.random.randint(0, len(FitnV), size=(n, size))
    best = np.argmax(FitnV[contenders, 0], axis=1)
    return contenders[np.arange(n), best]


class Progress:
    def __init__(self, total, every):
        self.total, self.every, self.tty = total, every, sys.stdout.isatty()

    def show(self, gen, size, hv):
        text = f"gen {gen:4d}/{self.total}  archive {size:3d}  HV {hv:.4f} ({hv / TRUE_HV:6.2%} of 2/3)"
        if self.tty:
            done = int(30 * gen / self.total)
            sys.stdout.write("\r[" + "#" * done + "." * (30 - done) + "] " + text)
            sys.stdout.flush()
            if gen == self.total:
                sys.stdout.write("\n")
        elif gen % self.every == 0 or gen == self.total:
            print(text, flush=True)


def run(pop, generations, seed, quiet=False):
    np.random.seed(seed)
    FieldDR = np.array([[0] * NVAR, [SCALE] * NVAR])
    Chrom = np.random.randint(0, SCALE + 1, size=(pop, NVAR))
    ObjV = zdt1(Chrom)
    NDSet, NDSetObjV = np.empty((0, NVAR), dtype=Chrom.dtype), np.empty((0, 2))
    progress = Progress(generations, max(1, generations // 20))
    history = []
    op_time = 0.0
    t_start = time.perf_counter()
    for gen in range(1, generations + 1):
        t = time.perf_counter()
        FitnV, frontIdx = paretocount(ObjV)
        FitnV, NDSet, NDSetObjV, _ = archivemerge(Chrom, ObjV, FitnV, NDSet, NDSetObjV, frontIdx)
        NDSet, NDSetObjV = archivethin(NDSet, NDSetObjV, ARCHIVE)
        op_time += time.perf_counter() - t

        # Mating pool: tournament winners of the population, and a quarter drawn from the archive.
        n_arch = min(len(NDSet), pop // 4)
        parents = Chrom[tournament(FitnV, pop - n_arch)]
        elite = NDSet[np.random.randint(0, len(NDSet), size=n_arch)]
        SelCh = np.vstack([parents, elite])[np.random.permutation(pop)]

        t = time.perf_counter()
        SelCh = twincross(SelCh, 0.9)
        SelCh = stepjolt(SelCh, FieldDR, 1.0 / NVAR)
        op_time += time.perf_counter() - t
        ObjVSel = zdt1(SelCh)
        t = time.perf_counter()
        FitnVSel, _ = paretocount(ObjVSel)
        Chrom, ObjV = backfill(Chrom, SelCh, 1, 1, 0.9, FitnV, FitnVSel, ObjV, ObjVSel)
        op_time += time.perf_counter() - t

        hv = hypervolume(NDSetObjV)
        history.append(hv)
        if not quiet:
            progress.show(gen, len(NDSet), hv)
    elapsed = time.perf_counter() - t_start
    return NDSet, NDSetObjV, history, elapsed, op_time


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pop", type=count(2, even=True), default=100, help="population size, even (default 100)")
    ap.add_argument("--generations", type=count(0), default=2000, help="number of generations (default 2000)")
    ap.add_argument("--seed", type=seed, default=2024, help="seed of NumPy's global generator (default 2024)")
    ap.add_argument("--plot", metavar="FILE.png", help="save a picture of the final archive against the true front")
    args = ap.parse_args(argv)

    NDSet, NDSetObjV, history, elapsed, op_time = run(args.pop, args.generations, args.seed)
    hv = history[-1] if history else hypervolume(NDSetObjV)
    print(f"final hypervolume {hv:.4f} = {hv / TRUE_HV:.2%} of the true front's 2/3 ({len(NDSet)} archive members)")
    if args.generations:
        per_gen = elapsed / args.generations
        print(f"{per_gen * 1e3:.2f} ms per generation, of which evolab's operators {op_time / elapsed:.0%}")
    else:
        print("no generations run")
    if args.plot:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        f1 = np.linspace(0, 1, 200)
        plt.figure(figsize=(5, 4))
        plt.plot(f1, 1 - np.sqrt(f1), "k-", label="true front $f_2 = 1 - \\sqrt{f_1}$")
        plt.plot(NDSetObjV[:, 0], NDSetObjV[:, 1], "o", ms=4, label=f"evolab archive ({len(NDSet)})")
        plt.xlabel("$f_1$")
        plt.ylabel("$f_2$")
        plt.title(f"ZDT1 after {args.generations} generations, HV {hv / TRUE_HV:.1%} of 2/3")
        plt.legend()
        plt.tight_layout()
        plt.savefig(args.plot, dpi=120)
        print(f"picture saved to {args.plot}")


if __name__ == "__main__":
    quiet_on_closed_pipe(main)
