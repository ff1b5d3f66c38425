"""What the three examples share: the example workunit's files and the
command-line arguments that choose them, choosing the free components of
the fit vector, their bounds, and importing halcyra with a message that
says where to find it."""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.dirname(HERE)
DEFAULT_PARAMETERS = os.path.join(EXAMPLES, "astronomy_parameters.txt")
DEFAULT_STARS = os.path.join(EXAMPLES, "stars.txt")

# Bounds of a flat prior (and of the minimisers) per kind of component,
# wide enough for any sensible model of one wedge; mu is in degrees, theta
# and phi in radians.
BOUNDS = {
    "q": (0.2, 1.5), "r0": (1.0, 40.0),
    "epsilon": (-10.0, 5.0), "mu": (0.0, 360.0), "r": (1.0, 80.0),
    "theta": (-6.3, 6.3), "phi": (-6.3, 6.3), "sigma": (0.1, 20.0),
}

# A typical uncertainty per kind of component: the size of the walkers'
# starting ball and the minimisers' first steps.
SCALES = {"q": 0.01, "r0": 0.3, "epsilon": 0.05, "mu": 0.5, "r": 0.3, "theta": 0.02, "phi": 0.02, "sigma": 0.05}


def import_halcyra():
    try:
        import halcyra
    except ImportError as e:
        sys.exit("cannot import halcyra (%s): build it and run with PYTHONPATH=build/python, "
                 "or install it (cmake --install, or the Debian package)" % e)
    return halcyra


def kind(name):
    """q, r0, or the stream component's kind (epsilon_1 -> epsilon)."""
    return name if name in ("q", "r0") else name.rsplit("_", 1)[0]


def add_workunit_arguments(parser, free, kernel="vfp"):
    parser.add_argument("-a", "--parameters", default=DEFAULT_PARAMETERS,
                        help="parameters file, Lua or legacy (default: the example workunit's)")
    parser.add_argument("-s", "--stars", default=DEFAULT_STARS, help="star points file (default: the example's)")
    parser.add_argument("--kernel", default=kernel,
                        help="kernel: auto, slow, fast, vfp, vfpv3 or novfp (default %(default)s: the double "
                             "kernel of an ARM device with VFP, bit for bit)")
    parser.add_argument("--free", default=free,
                        help="the fit components that vary, by name (default %(default)s); the others stay at "
                             "the model's own values")
    parser.add_argument("--start", help="the whole start vector, commas between values (default: the model's own)")


def workunit_parser(doc, free):
    """A parser described by the first paragraph of doc, with the workunit's
    arguments (add_workunit_arguments) and free as the default --free."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    add_workunit_arguments(parser, free=free)
    return parser


def open_workunit(halcyra, args, program):
    """The evaluator of the workunit the arguments name, the indices of the
    free components and the start vector; the program exits naming itself
    when they cannot be had."""
    try:
        ev = halcyra.Evaluator(args.parameters, args.stars, kernel=args.kernel)
        free = free_components(ev, args.free)
    except (halcyra.Error, argparse.ArgumentTypeError) as e:
        sys.exit("%s: %s" % (program, e))
    return ev, free, start_vector(ev, args.start)


def free_components(ev, text):
    """The indices of the free components named in text, checked."""
    names = [n.strip() for n in text.split(",") if n.strip()]
    index = []
    for n in names:
        if n not in ev.fit_names:
            raise argparse.ArgumentTypeError("unknown component '%s' (the model's: %s)" % (n, ", ".join(ev.fit_names)))
        index.append(ev.fit_names.index(n))
    if not index:
        raise argparse.ArgumentTypeError("no free component")
    return index


def start_vector(ev, text):
    import numpy as np
    if text:
        start = np.array([float(v) for v in text.split(",")])
    else:
        start = ev.default_vector
        if start is None:
            sys.exit("the parameters script needs fit arguments: give --start")
    if start.size != ev.fit_length:
        sys.exit("--start has %d values; the model takes %d" % (start.size, ev.fit_length))
    return start
