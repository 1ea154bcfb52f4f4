"""Rank a seeded random population by Pareto dominance and print its non-dominated front."""
import argparse
import os
import sys

import numpy as np

from evolab.paretocount import paretocount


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
