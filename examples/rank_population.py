"""Rank a seeded random population by Pareto dominance and print its non-dominated front."""

import argparse

import numpy as np
from example_cli import count, quiet_on_closed_pipe, seed

from evolab.paretocount import paretocount


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--pop", type=count(1), default=20, help="population size (default 20)")
    ap.add_argument("--seed", type=seed, default=1, help="seed of NumPy's global generator (default 1)")
    args = ap.parse_args(argv)

    np.random.seed(args.seed)
    ObjV = np.random.rand(args.pop, 2)  # two objectives, both minimised
    LegV = (np.random.rand(args.pop, 1) < 0.9).astype(float)  # about one in ten infeasible
    FitnV, frontIdx = paretocount(ObjV, LegV)

    print(f"{args.pop} individuals, {int(LegV.sum())} feasible; fitness = feasible count / (dominators + 1)")
    print("non-dominated individuals (infeasible ones marked *):")
    for i in frontIdx:
        mark = "*" if LegV[i, 0] == 0 else " "
        print(f"  {mark} #{i:<3d} f1 = {ObjV[i, 0]:.3f}  f2 = {ObjV[i, 1]:.3f}  fitness = {FitnV[i, 0]:.2f}")


if __name__ == "__main__":
    quiet_on_closed_pipe(main)
