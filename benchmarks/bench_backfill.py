"""backfill against its plain NumPy transcription, on seeded float64 populations.

Before timing, both are run once on copies of the same inputs from the same generator state and
must agree on the population, the objectives and the generator state after the call. The timed
calls then write into the same arrays over and over (the work per call is the same), without
resetting the generator: saving and restoring its state costs more than a whole call. The two are
timed in alternating batches of calls and each is reported by the median of its batches.
"""

import argparse
import time

import numpy as np
from harness import check, environment, fmt_ratio, fmt_time, markdown
from transcriptions.backfill import backfill as backfill_numpy

from evolab.backfill import backfill


def case(N, cols, SUBPOP, Select, INSR, seed=0):
    rs = np.random.RandomState(seed)
    Chrom, SelCh = rs.rand(N, cols), rs.rand(N, cols)
    FitnVCh, FitnVSel = rs.rand(N, 1), rs.rand(N, 1)
    ObjVCh, ObjVSel = rs.rand(N, 2), rs.rand(N, 2)
    return Chrom, (SelCh, SUBPOP, Select, INSR, FitnVCh, FitnVSel, ObjVCh, ObjVSel)


def paired_medians(f, g, min_time, batch=10):
    """Median time per call of f and of g, timed in alternating batches so that both see the
    same load on a shared machine."""
    tf, tg = [], []
    f(), g()
    total = 0.0
    while total < min_time or len(tf) < 5:
        for fn, out in ((f, tf), (g, tg)):
            t0 = time.perf_counter()
            for _ in range(batch):
                fn()
            dt = time.perf_counter() - t0
            out.append(dt / batch)
            total += dt
    return float(np.median(tf)), float(np.median(tg))


def checked_run(fn, Chrom, rest):
    """One call on copies of the inputs, from a fixed generator state."""
    np.random.seed(1)
    out = fn(Chrom.copy(), *rest[:6], rest[6].copy(), rest[7])
    return out, np.random.get_state()


def same(a, b):
    (ra, sa), (rb, sb) = a, b
    return (
        np.array_equal(ra[0], rb[0])
        and np.array_equal(ra[1], rb[1])
        and ra[0].dtype == rb[0].dtype
        and np.array_equal(sa[1], sb[1])
        and sa[2:] == sb[2:]
    )


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--quick", action="store_true", help="fewer cases and shorter timings, for a smoke run")
    args = ap.parse_args()
    min_time = 0.1 if args.quick else 1.0
    cases = [(1000, 30, 10, 0, 1), (1000, 30, 10, 1, 1), (1000, 30, 10, 0, 0.5), (1000, 30, 10, 1, 0.5)]
    if not args.quick:
        cases += [(1000, 30, 1, 0, 1), (1000, 30, 1, 1, 1), (10000, 30, 10, 0, 1), (10000, 30, 10, 1, 1)]
    rows = []
    for N, cols, SUBPOP, Select, INSR in cases:
        Chrom, rest = case(N, cols, SUBPOP, Select, INSR)
        check("NumPy transcription", same(checked_run(backfill, Chrom, rest), checked_run(backfill_numpy, Chrom, rest)))
        t_ours, t_ref = paired_medians(lambda: backfill(Chrom, *rest), lambda: backfill_numpy(Chrom, *rest), min_time)
        mode = "uniform" if Select == 0 else "by fitness"
        rows.append([f"{N} x {cols}", SUBPOP, mode, INSR, fmt_time(t_ours), fmt_time(t_ref), fmt_ratio(t_ref / t_ours)])
    print(
        f"backfill, float64 populations with objectives, median per call over alternating batches ({environment()})\n"
    )
    print(markdown(["Chrom", "SUBPOP", "Select", "INSR", "evolab", "NumPy transcription", "ratio"], rows))


if __name__ == "__main__":
    main()
