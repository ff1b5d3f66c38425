#!/usr/bin/python3
"""A fit with iminuit: MIGRAD, then HESSE errors and the correlation matrix,
then MINOS intervals, and a profile of each free component with the
Delta ln L = 0.5 line.

The cost is -ln L, the total natural-log likelihood of the stars
(halcyra's log_likelihood = search_likelihood x stars x ln 10), so Minuit's
errordef is 0.5 (Minuit.LIKELIHOOD) and the errors are 68 % intervals.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/fit_iminuit.py
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import example_support as support  # noqa: E402

halcyra = support.import_halcyra()


def profile_plot(m, names, profiles, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(1, len(names), figsize=(max(5.5, 4 * len(names)), 3.8), squeeze=False)
    for ax, name in zip(axes[0], names):
        x, dlnl = profiles[name]
        ax.plot(x, dlnl, "o-", color="tab:blue", ms=3, label="profile of -ln L")
        ax.axhline(0.5, color="tab:red", lw=1, label="$\\Delta \\ln L = 0.5$")
        best = m.values[name]
        ax.axvline(best, color="k", lw=1)
        if m.merrors and name in m.merrors:
            me = m.merrors[name]
            ax.axvspan(best + me.lower, best + me.upper, color="tab:orange", alpha=0.25, label="MINOS")
        ax.set_xlabel(name)
        ax.set_ylabel("$\\Delta(-\\ln L)$")
        ax.set_ylim(bottom=min(0.0, float(np.min(dlnl))) - 0.05)
        ax.legend(fontsize=8)
        ax.set_title("%s = %.5g %+.3g/%+.3g" % (name, best, m.merrors[name].lower if m.merrors else -m.errors[name],
                                                m.merrors[name].upper if m.merrors else m.errors[name]), fontsize=9)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def main(argv=None):
    parser = support.workunit_parser(__doc__, free="q,r0,r_1")
    parser.add_argument("--profile-points", type=int, default=11,
                        help="points of each component's profile (default %(default)s; 0: no profile)")
    parser.add_argument("--plot", default="fit_iminuit.png", help="the profiles, PNG or PDF (default %(default)s)")
    args = parser.parse_args(argv)

    from iminuit import Minuit

    ev, free, start = support.open_workunit(halcyra, args, "fit_iminuit.py")
    names = list(ev.fit_names)
    failures = []

    def cost(*values):
        try:
            return -ev.log_likelihood(values)
        except halcyra.Error as e:
            failures.append(str(e))
            return 1e300

    m = Minuit(cost, *start, name=names)
    m.errordef = Minuit.LIKELIHOOD
    for i, n in enumerate(names):
        m.fixed[n] = i not in free
        m.limits[n] = support.BOUNDS[support.kind(n)]
        m.errors[n] = support.SCALES[support.kind(n)]

    m.migrad()
    m.hesse()
    free_names = [names[i] for i in free]
    if m.valid:
        m.minos(*free_names)

    print("MIGRAD: %s, %d calls, -ln L = %.6f (search likelihood %.12f)"
          % ("valid minimum" if m.valid else "no valid minimum", m.nfcn, m.fval,
             -m.fval / (ev.number_stars * halcyra.LN10)))
    print("%-10s %14s %12s %12s %12s" % ("component", "value", "HESSE", "MINOS -", "MINOS +"))
    for n in free_names:
        me = m.merrors[n] if n in m.merrors else None
        print("%-10s %14.8g %12.4g %12s %12s" % (n, m.values[n], m.errors[n],
                                                  "%.4g" % me.lower if me else "-", "%.4g" % me.upper if me else "-"))
    print("correlation matrix:")
    corr = m.covariance.correlation()
    print("%-10s " % "" + " ".join("%10s" % n for n in free_names))
    for a in free_names:
        print("%-10s " % a + " ".join("%10.3f" % corr[a, b] for b in free_names))
    if failures:
        print("%d evaluations failed, counted as a huge cost; the first: %s" % (len(failures), failures[0]))

    if args.profile_points > 0:
        # The profile: at each value of one component, -ln L minimised over
        # the other free ones (Minuit's mnprofile), less the minimum.
        profiles = {}
        for n in free_names:
            x, y, _ = m.mnprofile(n, size=args.profile_points, bound=2, subtract_min=False)
            profiles[n] = (np.asarray(x), np.asarray(y) - m.fval)
        profile_plot(m, free_names, profiles, args.plot)
        print("profiles in %s" % args.plot)
    return 0 if m.valid else 1


if __name__ == "__main__":
    sys.exit(main())
