"""Solve ZDT1 (30 variables, two objectives) with the archive GA of evolab.algorithms.

Every variable is an integer gene k in [0, 1000] standing for x = k / 1000. One generation:
  paretocount   fitness of the population from its dominator counts
  archivemerge  the population's front merged into an archive of non-dominated solutions
  archivethin   the archive cut back to at most 100 members by crowding distance
  tourselect    parents chosen by fitness, some taken from the archive
  twincross     reduced-surrogate double-point crossover
  stepjolt      integer mutation within the bounds
  backfill      the fittest offspring replace the least fit parents

The true front is f2 = 1 - sqrt(f1), whose hypervolume against the reference point (1, 1) is 2/3.
(`evolab.algorithms.nsga2(ZDT1())` reaches the front in about a tenth of the generations.)
"""

import argparse
import sys

from example_cli import count, quiet_on_closed_pipe, seed

from evolab.algorithms import archivega
from evolab.problems import ZDT1

TRUE_HV = 2.0 / 3.0


def progress_lines(total, every):
    """Without a terminal: a line every `every` generations (the bar is tqdm's otherwise)."""

    def show(state):
        gen, h = state["generation"], state["history"][-1]
        if gen % every == 0 or gen == total:
            hv = h["hypervolume"]
            print(
                f"gen {gen:4d}/{total}  archive {len(state['NDSet']):3d}  HV {hv:.4f} ({hv / TRUE_HV:6.2%} of 2/3)",
                flush=True,
            )

    return show


def run(pop, generations, seed, quiet=False):
    if generations == 0:  # nothing to run: the archive is still empty
        return [], [], [], 0.0, 0.0, None
    tty = sys.stderr.isatty()
    callback = None if quiet or tty else progress_lines(generations, max(1, generations // 20))
    res = archivega(
        ZDT1(),
        pop_size=pop,
        generations=generations,
        seed=seed,
        archive_size=100,
        grid=1000,
        ref_point=(1.0, 1.0),
        callback=callback,
        progress=(not quiet) and tty,
    )
    history = list(res.series("hypervolume"))
    op_time = sum(h["time_operators"] for h in res.history)
    igd = res.history[-1]["igd"]  # evolab.igd against ZDT1's true front
    return res.NDSet, res.NDSetObjV, history, res.elapsed, op_time, igd


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pop", type=count(2, even=True), default=100, help="population size, even (default 100)")
    ap.add_argument("--generations", type=count(0), default=2000, help="number of generations (default 2000)")
    ap.add_argument("--seed", type=seed, default=2024, help="seed of NumPy's global generator (default 2024)")
    ap.add_argument("--plot", metavar="FILE.png", help="save a picture of the final archive against the true front")
    args = ap.parse_args(argv)

    NDSet, NDSetObjV, history, elapsed, op_time, igd = run(args.pop, args.generations, args.seed)
    hv = history[-1] if history else 0.0  # no generation run: the archive is still empty
    print(f"final hypervolume {hv:.4f} = {hv / TRUE_HV:.2%} of the true front's 2/3 ({len(NDSet)} archive members)")
    if igd is not None:
        print(f"IGD {igd:.5f} against {len(ZDT1().pareto_front())} points of the true front")
    if args.generations:
        per_gen = elapsed / args.generations
        print(f"{per_gen * 1e3:.2f} ms per generation, of which evolab's operators {op_time / elapsed:.0%}")
    else:
        print("no generations run")
    if args.plot:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import numpy as np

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
