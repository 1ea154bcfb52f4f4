"""NSGA-II on an expensive objective, its evaluations spread over a Dask cluster.

The objective stands in for a simulation taking about 50 ms per individual: it computes ZDT1's
two objectives for the row, then waits out the rest of the 50 ms, as a call to an external
simulator would. `nsga2` maps the rows of every generation through the cluster's
`concurrent.futures` executor (by default one task per worker and generation, `--chunksize`
rows each) and gathers the results in population order, so the run equals the serial one bit
for bit whatever the workers and chunks (`--check` runs the serial one too and compares).

Without `--scheduler` the script starts a LocalCluster of `--workers` single-threaded worker
processes on this machine; with `--scheduler tcp://HOST:PORT` it uses that cluster. It times one
generation evaluated serially in this process and ends with the speed-up of the cluster's
evaluation throughput over it. Needs the `distributed` extra: pip install 'evolab[distributed]'.
"""

import argparse
import importlib
import os
import sys
import time

# This file's name is the package's: take its own directory off the path before importing Dask.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.curdir) != _here]

import numpy as np  # noqa: E402

from evolab.algorithms import FunctionProblem, nsga2  # noqa: E402

SECONDS_PER_ROW = 0.05
NVAR = 30
REF = (1.0, 10.0)  # early generations are far from the front


def simulation(X):
    """ZDT1 of each row, each taking about SECONDS_PER_ROW."""
    out = np.empty((len(X), 2))
    for i, x in enumerate(X):
        t0 = time.perf_counter()
        g = 1 + 9 * x[1:].sum() / (len(x) - 1)
        out[i] = x[0], g * (1 - np.sqrt(x[0] / g))
        time.sleep(max(0.0, SECONDS_PER_ROW - (time.perf_counter() - t0)))
    return out


def problem():
    f1 = np.linspace(0, 1, 100)
    return FunctionProblem(
        simulation,
        [[0.0] * NVAR, [1.0] * NVAR],
        pareto_front=np.column_stack([f1, 1 - np.sqrt(f1)]),
        name="ZDT1 simulation",
    )


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--workers", type=int, default=8, help="worker processes of the LocalCluster (default 8)")
    ap.add_argument(
        "--generations", type=int, default=10, help="generations, the first population included (default 10)"
    )
    ap.add_argument("--pop", type=int, default=96, help="population size (default 96)")
    ap.add_argument("--seed", type=int, default=1, help="seed of NumPy's global generator (default 1)")
    ap.add_argument(
        "--scheduler", metavar="tcp://HOST:PORT", help="an existing Dask scheduler instead of a LocalCluster"
    )
    ap.add_argument(
        "--chunksize", type=int, help="rows per task (default: the population spread evenly over the workers)"
    )
    ap.add_argument("--check", action="store_true", help="also run serially and compare the results")
    args = ap.parse_args(argv)

    from distributed import Client, LocalCluster

    if args.scheduler:
        cluster, client = None, Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        workers = len(client.scheduler_info()["workers"])
        print(f"Dask cluster at {client.scheduler.address} with {workers} workers")
        executor = client.get_executor()
        client.run(importlib.import_module, "evolab.algorithms")  # workers ready before the clock starts
        chunksize = args.chunksize or -(-args.pop // workers)
        res = nsga2(
            problem(),
            pop_size=args.pop,
            generations=args.generations,
            seed=args.seed,
            ref_point=REF,
            executor=executor,
            chunksize=chunksize,
            progress=False,
        )
        t_parallel = sum(h["time_evaluation"] for h in res.history)
        print(
            f"{res.evaluations} evaluations in tasks of {chunksize} rows: {t_parallel:.2f} s on the cluster; "
            f"hypervolume {res.hypervolume:.4f} against {REF}"
        )
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    X = np.random.RandomState(0).rand(args.pop, NVAR)
    t = time.perf_counter()
    simulation(X)
    t_serial_gen = time.perf_counter() - t
    print(f"one generation of {args.pop} evaluated serially: {t_serial_gen:.2f} s")
    if args.check:
        serial = nsga2(
            problem(), pop_size=args.pop, generations=args.generations, seed=args.seed, ref_point=REF, progress=False
        )
        same = np.array_equal(serial.Chrom, res.Chrom) and np.array_equal(serial.ObjV, res.ObjV)
        print("identical to the serial run" if same else "DIFFERS from the serial run")
    speedup = (res.evaluations / t_parallel) / (args.pop / t_serial_gen)
    print(f"speed-up {speedup:.1f}x over serial evaluation")
    return speedup


if __name__ == "__main__":
    main()
