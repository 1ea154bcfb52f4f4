"""permcross and stepjolt against their plain NumPy transcriptions, DEAP's PMX, and the draws.

permcross: populations of permutations of 1..Lind, XOVR = 1 (every pair crosses). Before
timing, evolab and the transcription run from the same generator state and must give the same
children and leave the same state. DEAP's cxPartialyMatched takes the same pairs, in its own
0-based codes, on copies of the rows (it works in place), with its own cut points from Python's
`random`; its children are checked to be permutations first. evolab and DEAP are timed in
alternating batches, each reported by its median.

stepjolt: 1000 x 300 genes inside random integer bounds. The whole call is compared with the two
np.random.rand(1000, 300) calls alone, the floor that its contract sets, timed in alternating
batches so that both see the same load on a shared machine; each is reported by its median.
"""

import argparse
import random
import time

import numpy as np
from harness import check, environment, fmt_ratio, fmt_time, markdown, median_time
from transcriptions.permcross import permcross as permcross_numpy
from transcriptions.stepjolt import stepjolt as stepjolt_numpy

from evolab.permcross import permcross
from evolab.stepjolt import stepjolt

try:
    from deap.tools import cxPartialyMatched
except ImportError:  # DEAP is optional
    cxPartialyMatched = None


def paired_medians(fns, min_time, batch=5):
    """Median time per call of each function, timed in alternating batches."""
    times = [[] for _ in fns]
    for fn in fns:
        fn()
    total = 0.0
    while total < min_time or len(times[0]) < 7:
        for fn, out in zip(fns, times):
            t0 = time.perf_counter()
            for _ in range(batch):
                fn()
            dt = time.perf_counter() - t0
            out.append(dt / batch)
            total += dt
    return [float(np.median(t)) for t in times]


def same_run(f, g, *args):
    """f and g from the same generator state: equal results and equal states after."""
    np.random.seed(2024)
    a, sa = f(*args), np.random.get_state()
    np.random.seed(2024)
    b, sb = g(*args), np.random.get_state()
    return a.dtype == b.dtype and np.array_equal(a, b) and np.array_equal(sa[1], sb[1]) and sa[2:] == sb[2:]


def deap_pairs(rows):
    """cxPartialyMatched on copies of each pair of rows (0-based codes)."""
    out = []
    for k in range(0, len(rows) - 1, 2):
        a, b = list(rows[k]), list(rows[k + 1])
        cxPartialyMatched(a, b)
        out += [a, b]
    return out


def bench_permcross(quick):
    rows = []
    sizes = (
        [(100, 20), (100, 200), (1000, 20), (1000, 200)]
        if quick
        else [(n, l) for n in (100, 1000) for l in (20, 200, 2000)]
    )
    for Nind, Lind in sizes:
        rs = np.random.RandomState(Nind + Lind)
        OldChrom = np.array([rs.permutation(Lind) + 1 for _ in range(Nind)])
        check("NumPy transcription", same_run(permcross, permcross_numpy, OldChrom, 1))
        t_numpy = median_time(lambda: permcross_numpy(OldChrom, 1), min_time=1.0, min_repeat=1, budget=2.0)
        t_deap = None
        if cxPartialyMatched is not None:
            zero_based = (OldChrom - 1).tolist()
            random.seed(1)
            kids = deap_pairs(zero_based)
            check("DEAP", all(sorted(c) == list(range(Lind)) for c in kids) and kids != zero_based)
            t_ours, t_deap = paired_medians(
                [lambda: permcross(OldChrom, 1), lambda: deap_pairs(zero_based)],
                min_time=1.0 if quick else 4.0,
                batch=10 if Nind * Lind <= 200_000 else 2,
            )
        else:
            t_ours = median_time(lambda: permcross(OldChrom, 1), min_time=0.5)
        rows.append(
            [
                Nind,
                Lind,
                fmt_time(t_ours),
                fmt_time(t_numpy),
                fmt_ratio(t_numpy / t_ours),
                fmt_time(t_deap),
                fmt_ratio(t_deap / t_ours if t_deap else None),
            ]
        )
    print(f"permcross, permutations of 1..Lind, XOVR = 1 ({environment()})\n")
    print(markdown(["Nind", "Lind", "evolab", "NumPy transcription", "ratio", "DEAP cxPartialyMatched", "ratio"], rows))


def bench_stepjolt(quick):
    Nind, Nvar = (200, 300) if quick else (1000, 300)
    rs = np.random.RandomState(7)
    lb = rs.randint(-20, 10, Nvar)
    FieldDR = np.array([lb, lb + rs.randint(1, 30, Nvar)]).astype(float)
    genes = np.array([rs.randint(FieldDR[0], FieldDR[1] + 1) for _ in range(Nind)])

    def draws():
        np.random.rand(Nind, Nvar)
        np.random.rand(Nind, Nvar)

    rows = []
    for name, OldChrom in (("int64", genes), ("float64", genes.astype(float))):
        for Pm in (None, 0.5):
            check("NumPy transcription", same_run(stepjolt, stepjolt_numpy, OldChrom, FieldDR, Pm))
            t_ours, t_draws = paired_medians(
                [lambda: stepjolt(OldChrom, FieldDR, Pm), draws], min_time=3.0 if not quick else 0.5
            )
            t_numpy = median_time(lambda: stepjolt_numpy(OldChrom, FieldDR, Pm), min_time=0.5)
            rows.append(
                [
                    name,
                    "0.7/Nvar" if Pm is None else Pm,
                    fmt_time(t_ours),
                    fmt_time(t_draws),
                    f"{t_ours / t_draws:.2f}",
                    fmt_time(t_numpy),
                    fmt_ratio(t_numpy / t_ours),
                ]
            )
    print(f"\nstepjolt, {Nind} x {Nvar} genes inside integer bounds, FieldDR float64 ({environment()})\n")
    print(
        markdown(
            ["OldChrom", "Pm", "evolab", "the two draws alone", "evolab / draws", "NumPy transcription", "ratio"], rows
        )
    )


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--quick", action="store_true", help="smaller sizes, for a smoke run")
    ap.add_argument("--only", choices=["permcross", "stepjolt"])
    args = ap.parse_args()
    if args.only in (None, "permcross"):
        bench_permcross(args.quick)
    if args.only in (None, "stepjolt"):
        bench_stepjolt(args.quick)


if __name__ == "__main__":
    main()
