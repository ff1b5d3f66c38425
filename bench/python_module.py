#!/usr/bin/python3
"""Benchmarks of the Python module halcyra (not tests: they print figures).

threads: a batch of points of the example workunit with a double kernel
    forced (vfp by default) on T threads against one thread: points a
    second, speed-up and its share of T (the goal: within 10 % of T while T
    cores are free). With --scan PROGRAM, halcyra_scan -j T runs the same
    points right after each batch, so that a machine shared with other work
    still tells the module's scaling from the machine's.
overhead: the module's own cost per point (converting the vector, releasing
    and taking the interpreter's lock, the floating-point environment,
    copying the results out, building the result) against one point of the
    fit fixture. The module's cost is measured on points that the
    evaluation refuses as soon as it starts (r0 NaN, refused by the fit
    mapping before anything is derived), which go through the whole module
    path and almost nothing else, so it is an upper bound (the goal: under
    1 % of a point).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_module.py [threads|overhead|all] [options]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import halcyra

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def vectors(ev, n, seed=3):
    rng = np.random.default_rng(seed)
    base = ev.default_vector
    spread = np.zeros(base.size)
    spread[0], spread[1] = 0.02, 0.3
    return base + rng.standard_normal((n, base.size)) * spread


def bench_threads(args):
    ev = halcyra.Evaluator(args.parameters, args.stars, kernel=args.kernel)
    steps = [int(t) for t in args.threads.split(",")]
    print("threads: %s on %s, kernel %s, %d points a run, %d processors online"
          % (os.path.basename(args.parameters), os.path.basename(args.stars), args.kernel, args.points,
             halcyra.processor_count()))
    print("%8s %12s %10s %10s %14s %10s" % ("threads", "points/s", "speed-up", "of linear", "scan points/s",
                                             "scan up"))
    points = vectors(ev, args.points)
    ev.evaluate_many(points[:2], threads=2)  # warm up
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
        f.write("".join(" ".join(repr(float(x)) for x in v) + "\n" for v in points))
        f.flush()
        rate1 = scan1 = None
        for t in steps:
            start = time.perf_counter()
            batch = ev.evaluate_many(points, threads=t)
            rate = args.points / (time.perf_counter() - start)
            assert batch.ok.all(), batch.status
            scan = None
            if args.scan:
                start = time.perf_counter()
                subprocess.run([args.scan, "-a", args.parameters, "-s", args.stars, "--kernel", args.kernel,
                                "--points", f.name, "-j", str(t), "-o", "/dev/null"], check=True)
                scan = args.points / (time.perf_counter() - start)
            if rate1 is None:
                rate1, scan1 = rate, scan
            line = "%8d %12.2f %9.2fx %9.0f%%" % (t, rate, rate / rate1, 100 * rate / rate1 / t)
            if scan:
                line += " %14.2f %9.2fx" % (scan, scan / scan1)
            print(line)


def bench_overhead(args):
    ev = halcyra.Evaluator(args.fit_parameters, args.fit_stars, kernel="auto")
    good = vectors(ev, args.rounds)
    refused = good.copy()
    refused[:, 1] = np.nan

    def per_call(fn, items):
        start = time.perf_counter()
        for v in items:
            fn(v)
        return (time.perf_counter() - start) / len(items)

    def evaluate_refused(v):
        try:
            ev.evaluate(v)
        except halcyra.RefusedValueError:
            pass

    # The point of the fit fixture, one at a time, median of the rounds.
    point = statistics.median(per_call(ev.evaluate, [v]) for v in good)
    single = statistics.median(per_call(evaluate_refused, refused) for _ in range(5))
    batch_point = statistics.median(
        (lambda s: (ev.evaluate_many(refused, threads=1), time.perf_counter() - s)[1])(time.perf_counter())
        / len(refused) for _ in range(5))
    print("overhead: fit fixture (%d stars, kernel %s)" % (ev.number_stars, ev.kernel))
    print("  one point, evaluate():                     %10.3f ms" % (point * 1e3))
    print("  module path of a point, evaluate():        %10.3f us  (%.3f%% of a point)"
          % (single * 1e6, 100 * single / point))
    print("  module path of a point, evaluate_many():   %10.3f us  (%.3f%% of a point)"
          % (batch_point * 1e6, 100 * batch_point / point))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("part", nargs="?", default="all", choices=("threads", "overhead", "all"))
    parser.add_argument("-a", "--parameters", default=os.path.join(ROOT, "examples", "astronomy_parameters.txt"))
    parser.add_argument("-s", "--stars", default=os.path.join(ROOT, "examples", "stars.txt"))
    parser.add_argument("--kernel", default="vfp", help="the forced kernel of the thread runs (default %(default)s)")
    parser.add_argument("--points", type=int, default=120, help="points of a thread run (default %(default)s)")
    parser.add_argument("--threads", default="1,2,4,8", help="thread counts, 1 first (default %(default)s)")
    parser.add_argument("--scan", metavar="PROGRAM", help="halcyra_scan to run on the same points after each batch")
    parser.add_argument("--fit-parameters", default=os.path.join(ROOT, "tests", "data", "tools", "fit_model_params.txt"))
    parser.add_argument("--fit-stars", default=os.path.join(ROOT, "tests", "data", "tools", "fit_model_stars.txt"))
    parser.add_argument("--rounds", type=int, default=200, help="points of the overhead runs (default %(default)s)")
    args = parser.parse_args()
    if args.part in ("overhead", "all"):
        bench_overhead(args)
    if args.part in ("threads", "all"):
        bench_threads(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
