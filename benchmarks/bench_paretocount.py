"""paretocount against its plain NumPy transcription, on seeded float64 data."""

import argparse

import numpy as np
from harness import environment, fmt_ratio, fmt_time, markdown, median_time
from transcriptions.pareto import paretocount as paretocount_numpy

from evolab.paretocount import paretocount


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--quick", action="store_true", help="smaller sizes, for a smoke run")
    args = ap.parse_args()
    sizes = [100, 1000] if args.quick else [100, 1000, 10000]
    rows = []
    for M in (2, 3, 5):
        for N in sizes:
            ObjV = np.random.RandomState(N * 10 + M).rand(N, M)
            ours = paretocount(ObjV)
            ref = paretocount_numpy(ObjV)
            assert np.array_equal(ours[0], ref[0]) and np.array_equal(ours[1], ref[1])
            t_ours = median_time(lambda: paretocount(ObjV))
            t_ref = median_time(lambda: paretocount_numpy(ObjV), min_time=0.5, min_repeat=1)
            rows.append([N, M, fmt_time(t_ours), fmt_time(t_ref), fmt_ratio(t_ref / t_ours)])
    print(f"paretocount, uniform random float64 ObjV ({environment()})\n")
    print(markdown(["N", "M", "evolab", "NumPy transcription", "ratio"], rows))


if __name__ == "__main__":
    main()
