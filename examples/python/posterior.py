#!/usr/bin/python3
"""The posterior of q, r0 and one stream's parameters with emcee.

A flat prior inside wide bounds, the likelihood of the stars from the
worker's own evaluation (halcyra), an ensemble of walkers started in a
small ball around the start vector; the burn-in is dropped, the chain is
saved, the medians and 16/84 % intervals are printed beside the model's
own values (those that generated the stars, for the example workunit) and
a pair plot of the 1-D and 2-D marginals is drawn.

On one machine the walkers' likelihoods are evaluated as one batch on
--threads threads. With --mpi, under mpi4py.futures, every walker's
likelihood goes to one of the MPI processes, on one machine or many:

    mpiexec -n 4 /usr/bin/python3 -m mpi4py.futures examples/python/posterior.py --mpi

and the chain is the single-process chain of the same --seed, bit for bit.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import example_support as support  # noqa: E402

halcyra = support.import_halcyra()


# The evaluators of this process, by files and kernel: an MPI process makes
# its own once, whatever the number of walkers it is sent.
_EVALUATORS = {}


class LogPosterior:
    """ln posterior of the free components: -inf outside the bounds, else
    the total natural-log likelihood (a point that fails counts -inf). It
    is sent to the MPI processes by value."""

    def __init__(self, parameters, stars, kernel, start, free, bounds, threads):
        self.parameters, self.stars, self.kernel = parameters, stars, kernel
        self.start, self.free, self.bounds, self.threads = start, free, bounds, threads

    def evaluator(self):
        key = (self.parameters, self.stars, self.kernel)
        if key not in _EVALUATORS:
            _EVALUATORS[key] = halcyra.Evaluator(*key[:2], kernel=self.kernel)
        return _EVALUATORS[key]

    def vectors(self, theta):
        theta = np.atleast_2d(theta)
        full = np.tile(self.start, (theta.shape[0], 1))
        full[:, self.free] = theta
        inside = np.all((theta > self.bounds[:, 0]) & (theta < self.bounds[:, 1]), axis=1)
        return full, inside

    def __call__(self, theta):
        """One walker (the pool's map) or an (n, dim) array of walkers."""
        full, inside = self.vectors(theta)
        out = np.full(full.shape[0], -np.inf)
        if inside.any():
            batch = self.evaluator().evaluate_many(full[inside], threads=self.threads)
            out[inside] = np.where(batch.ok, batch.log_likelihood, -np.inf)
        return out if np.ndim(theta) == 2 else float(out[0])


def pair_plot(samples, names, truths, path):
    """1-D marginals on the diagonal (median and 16/84 % dashed), 2-D
    marginals below it (68 % and 95 % contours over the histogram)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    dim = samples.shape[1]
    fig, axes = plt.subplots(dim, dim, figsize=(2.2 * dim + 1, 2.2 * dim + 1), squeeze=False)
    lo = np.percentile(samples, 0.5, axis=0)
    hi = np.percentile(samples, 99.5, axis=0)
    span = np.where(hi > lo, hi - lo, 1.0)
    lo, hi = lo - 0.05 * span, hi + 0.05 * span
    for i in range(dim):
        for j in range(dim):
            ax = axes[i, j]
            if j > i:
                ax.axis("off")
                continue
            if i == j:
                ax.hist(samples[:, i], bins=30, range=(lo[i], hi[i]), color="tab:blue", histtype="stepfilled",
                        alpha=0.6)
                p16, p50, p84 = np.percentile(samples[:, i], [16, 50, 84])
                ax.axvline(p50, color="k", lw=1)
                for q in (p16, p84):
                    ax.axvline(q, color="k", ls="--", lw=1)
                if truths is not None:
                    ax.axvline(truths[i], color="tab:red", lw=1.5)
                ax.set_yticks([])
                ax.set_title("%s = %.4g" % (names[i], np.median(samples[:, i])), fontsize=9)
            else:
                h, xe, ye = np.histogram2d(samples[:, j], samples[:, i], bins=25, range=[(lo[j], hi[j]), (lo[i], hi[i])])
                ax.imshow(h.T, origin="lower", extent=(xe[0], xe[-1], ye[0], ye[-1]), aspect="auto", cmap="Blues")
                levels = _credible_levels(h, (0.95, 0.68))
                if levels is not None:
                    xc, yc = 0.5 * (xe[1:] + xe[:-1]), 0.5 * (ye[1:] + ye[:-1])
                    ax.contour(xc, yc, h.T, levels=levels, colors=["tab:cyan", "navy"], linewidths=1)
                if truths is not None:
                    ax.axvline(truths[j], color="tab:red", lw=1)
                    ax.axhline(truths[i], color="tab:red", lw=1)
                    ax.plot(truths[j], truths[i], "s", color="tab:red", ms=4)
                ax.set_xlim(lo[j], hi[j])
                ax.set_ylim(lo[i], hi[i])
            if i == dim - 1:
                ax.set_xlabel(names[j])
            else:
                ax.set_xticklabels([])
            if j == 0 and i > 0:
                ax.set_ylabel(names[i])
            elif j > 0:
                ax.set_yticklabels([])
    fig.suptitle("posterior: median and 16/84 %%, model's own values in red (%d samples)" % samples.shape[0],
                 fontsize=10)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def _credible_levels(h, masses):
    """The histogram heights above which the given shares of the samples lie."""
    flat = np.sort(h.ravel())[::-1]
    total = flat.sum()
    if total <= 0:
        return None
    cum = np.cumsum(flat) / total
    levels = sorted({float(flat[min(np.searchsorted(cum, m), flat.size - 1)]) for m in masses})
    levels = [v for v in levels if v > 0]
    return levels if len(levels) >= 1 and len(set(levels)) == len(levels) else None


def main(argv=None):
    parser = support.workunit_parser(__doc__, free="q,r0,mu_1,r_1,sigma_1")
    parser.add_argument("--walkers", type=int, default=24, help="walkers (default %(default)s)")
    parser.add_argument("--steps", type=int, default=400, help="steps of every walker (default %(default)s)")
    parser.add_argument("--burn", type=int, default=150, help="steps dropped as burn-in (default %(default)s)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the start ball and of emcee's draws")
    parser.add_argument("--threads", type=int, default=halcyra.processor_count(),
                        help="threads evaluating the walkers on one machine (default: every processor)")
    parser.add_argument("--mpi", action="store_true",
                        help="evaluate the walkers on the MPI processes (run under mpiexec ... -m mpi4py.futures)")
    parser.add_argument("--chain", default="posterior_chain.npz", help="where the chain goes (default %(default)s)")
    parser.add_argument("--plot", default="posterior.png", help="the pair plot, PNG or PDF (default %(default)s)")
    args = parser.parse_args(argv)
    if args.burn >= args.steps:
        parser.error("--burn must be less than --steps")

    import emcee

    ev, free, start = support.open_workunit(halcyra, args, "posterior.py")
    names = [ev.fit_names[i] for i in free]
    bounds = np.array([support.BOUNDS[support.kind(n)] for n in names])
    scales = np.array([support.SCALES[support.kind(n)] for n in names])
    dim = len(free)
    if args.walkers < 2 * dim or args.walkers % 2:
        parser.error("--walkers must be even and at least twice the free components (%d)" % (2 * dim))

    rng = np.random.default_rng(args.seed)
    p0 = start[free] + scales * rng.standard_normal((args.walkers, dim))
    state = emcee.State(p0, random_state=np.random.RandomState(args.seed).get_state())

    if args.mpi:
        from mpi4py.futures import MPIPoolExecutor
        posterior = LogPosterior(args.parameters, args.stars, args.kernel, start, free, bounds, threads=1)
        with MPIPoolExecutor() as pool:
            sampler = emcee.EnsembleSampler(args.walkers, dim, posterior, pool=pool)
            sampler.run_mcmc(state, args.steps)
    else:
        posterior = LogPosterior(args.parameters, args.stars, args.kernel, start, free, bounds, args.threads)
        _EVALUATORS[(args.parameters, args.stars, args.kernel)] = ev
        sampler = emcee.EnsembleSampler(args.walkers, dim, posterior, vectorize=True)
        sampler.run_mcmc(state, args.steps)

    chain = sampler.get_chain()
    log_prob = sampler.get_log_prob()
    np.savez(args.chain, chain=chain, log_prob=log_prob, names=np.array(names), burn=args.burn,
             start=start, free=np.array(free))
    samples = chain[args.burn:].reshape(-1, dim)
    truths = ev.default_vector[free] if ev.default_vector is not None else None

    print("walkers %d, steps %d (burn-in %d), acceptance %.2f, chain in %s"
          % (args.walkers, args.steps, args.burn, float(np.mean(sampler.acceptance_fraction)), args.chain))
    print("%-10s %12s %12s %12s %12s" % ("component", "model", "median", "16%", "84%"))
    for k, n in enumerate(names):
        p16, p50, p84 = np.percentile(samples[:, k], [16, 50, 84])
        model = "%12.6g" % truths[k] if truths is not None else "%12s" % "-"
        print("%-10s %s %12.6g %12.6g %12.6g" % (n, model, p50, p16, p84))
    pair_plot(samples, names, truths, args.plot)
    print("pair plot in %s" % args.plot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
