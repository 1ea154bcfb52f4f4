"""Extra peak memory of a full non-dominated ranking of a million rows: paretolayers against
moocore's pareto_rank (M = 2, 3, seeded uniform float64 data).

Each contender runs in a fresh interpreter: the data is made, the contender is imported and
run once on a tiny input (so that its import and first-call setup do not count), then the
peak resident set (ru_maxrss) is read before and after the one full call. The difference is
the memory the call itself needed at its peak, its results included.
"""

import argparse
import json
import subprocess
import sys

from harness import environment, fmt_time, markdown

CHILD = r"""
import json, resource, sys, time
import numpy as np
name, N, M = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
F = np.random.RandomState(1000 * M + N % 997).rand(N, M)
if name == "evolab":
    from evolab.paretolayers import paretolayers
    run = lambda X: paretolayers(X, X.shape[0] + 1)
else:
    import moocore
    run = lambda X: moocore.pareto_rank(X)
run(F[:10].copy())
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t0 = time.perf_counter()
out = run(F)
dt = time.perf_counter() - t0
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"extra_kib": after - before, "time": dt}))
"""


def measure(name, N, M, repeats):
    """Smallest extra peak (KiB) and median time over fresh processes."""
    runs = []
    for _ in range(repeats):
        out = subprocess.run(
            [sys.executable, "-c", CHILD, name, str(N), str(M)], capture_output=True, text=True, check=True
        )
        runs.append(json.loads(out.stdout.strip().splitlines()[-1]))
    extra = min(r["extra_kib"] for r in runs)
    times = sorted(r["time"] for r in runs)
    return extra / 1024.0, times[len(times) // 2]


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--rows", type=int, default=10**6)
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    try:
        import moocore  # noqa: F401

        peers = ["moocore pareto_rank"]
    except ImportError:
        peers = []
    rows = []
    for M in (2, 3):
        ours, t_ours = measure("evolab", args.rows, M, args.repeats)
        cells = [M, args.rows, f"{ours:.1f} MiB", fmt_time(t_ours)]
        for name in peers:
            theirs, t = measure(name, args.rows, M, args.repeats)
            cells += [f"{theirs:.1f} MiB", fmt_time(t), f"{ours / theirs:.2f}x", f"{t / t_ours:.1f}x"]
        rows.append(cells)
    print(f"Extra peak memory of one full ranking, fresh process per run ({environment()})\n")
    headers = ["M", "N", "evolab extra peak", "evolab time"]
    for name in peers:
        headers += [f"{name} extra peak", f"{name} time", "memory evolab / peer", "time peer / evolab"]
    print(markdown(headers, rows))


if __name__ == "__main__":
    main()
