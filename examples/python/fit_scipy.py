#!/usr/bin/python3
"""A fit with scipy.optimize: the free components that maximise the
likelihood, by Nelder-Mead inside the bounds, from the model's own vector
or --start. It reaches the optimum halcyra_fit reaches on the same free
components; with --halcyra-fit PROGRAM it runs that program on the same
problem and prints both.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/fit_scipy.py \\
        --halcyra-fit build/tools/fit/halcyra_fit
"""

import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import example_support as support  # noqa: E402

halcyra = support.import_halcyra()


def run_halcyra_fit(program, args, ev, start, free):
    """halcyra_fit on the same files, kernel, start and free components: its
    best vector and search likelihood."""
    fixed = [str(i + 1) for i in range(ev.fit_length) if i not in free]
    command = [program, "-a", args.parameters, "-s", args.stars, "--kernel", args.kernel,
               "--start", ",".join(repr(float(v)) for v in start), "-j", "1", "--max-evals", "2000"]
    if fixed:
        command += ["--fix", ",".join(fixed)]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit("fit_scipy.py: %s failed: %s" % (program, run.stderr.strip()))
    # The rows after the '#' lines that say how they were made.
    header, row = [line for line in run.stdout.splitlines() if not line.startswith("#")][:2]
    fields = dict(zip(header.split(","), row.split(",")))
    return np.array([float(fields[n]) for n in ev.fit_names]), float(fields["search_likelihood"])


def main(argv=None):
    parser = support.workunit_parser(__doc__, free="q,r0,mu_1,r_1,sigma_1")
    parser.add_argument("--tolerance", type=float, default=1e-6,
                        help="Nelder-Mead's tolerance on the components and on ln L (default %(default)s)")
    parser.add_argument("--halcyra-fit", metavar="PROGRAM", help="also run this halcyra_fit and compare")
    args = parser.parse_args(argv)

    from scipy.optimize import minimize

    ev, free, start = support.open_workunit(halcyra, args, "fit_scipy.py")
    names = [ev.fit_names[i] for i in free]
    bounds = [support.BOUNDS[support.kind(n)] for n in names]

    def vector(x):
        v = start.copy()
        v[free] = x
        return v

    def cost(x):
        try:
            return -ev.log_likelihood(vector(x))
        except halcyra.Error:
            return np.inf

    # The first simplex: a tenth of each start value (0.1 for 0), as
    # halcyra_fit's first steps without bounds.
    x0 = start[free]
    steps = np.where(x0 != 0, 0.1 * np.abs(x0), 0.1)
    simplex = np.vstack([x0] + [x0 + np.eye(len(x0))[k] * steps[k] for k in range(len(x0))])
    fit = minimize(cost, x0, method="Nelder-Mead", bounds=bounds,
                   options={"xatol": args.tolerance, "fatol": args.tolerance, "maxfev": 20000,
                            "initial_simplex": simplex})
    best = vector(fit.x)
    search = ev.evaluate(best).search_likelihood
    print("scipy.optimize.minimize (Nelder-Mead): %s, %d evaluations" % (fit.message, fit.nfev))
    print("search likelihood %.12f, ln L %.6f" % (search, -fit.fun))
    for n, v in zip(names, fit.x):
        print("%-10s %.8g" % (n, v))

    if args.halcyra_fit:
        other, other_search = run_halcyra_fit(args.halcyra_fit, args, ev, start, free)
        print("halcyra_fit: search likelihood %.12f (difference %.2g)" % (other_search, search - other_search))
        for n, i in zip(names, free):
            print("%-10s %.8g (scipy %.8g, difference %.2g)" % (n, other[i], best[i], best[i] - other[i]))
    return 0 if fit.success else 1


if __name__ == "__main__":
    sys.exit(main())
