#!/usr/bin/env python3
"""Draws a star points file from the model of a parameters file.

    make_example_stars.py PARAMETERS COUNT [SEED] [--populations FILE] > stars.txt

PARAMETERS is a Lua parameters script or a legacy parameters file. It is
read by halcyra_model, which reads it exactly as the worker does and prints
the model (so a script's own computations count, and both formats mean what
they mean to the worker) with the combined integrals of its cuts: a model
the worker refuses (further cuts that remove more than the first cut holds,
so that an integral is not positive) is refused here with the worker's
message; the program is named with --model-program, or
found beside this script (the installed bin/), in the build tree ($BUILD_DIR
or build/, as the other scripts use) or on PATH.

Each star picks its population (the background, or one of the streams) with
probability proportional to its weight exp(epsilon), as the likelihood's
mixture does, and then a position inside the first integration cut (and
outside the further cuts, which are removed regions) from that
population's density by rejection sampling: a uniform sky position in mu and
sin(nu), an observed magnitude uniform over the cut's r range, a true
magnitude scattered from it by the absolute-magnitude spread (sigma 0.6,
truncated at three sigma like the model's convolution), weighted by the
density at the true distance, the volume element (distance cubed per
magnitude) and the survey's detection efficiency at the observed
magnitude. The star is written as galactic l, b (degrees, l in [0, 360))
and its observed heliocentric distance in kpc.

--populations FILE writes each star's true population beside it, one
integer per line in star order, numbered as the separation output numbers
them: 0 the background, k the k-th stream.

Apart from halcyra_model only the Python standard library is used; the same
seed gives the same file.
"""

import argparse
import json
import math
import os
import random
import shutil
import subprocess
import sys

PROG = "make_example_stars.py"
HERE = os.path.dirname(os.path.realpath(__file__))
# The reference computation lies beside the script, in the source tree and
# where it is installed alike.
sys.path.insert(0, HERE)
try:
    import separation_reference as ref  # noqa: E402
except ImportError:
    sys.stderr.write("%s: separation_reference.py not found beside the script (in %s)\n" % (PROG, HERE))
    sys.exit(1)


class ModelError(Exception):
    """A parameters file that gives no model the generator can draw from."""


def inside(cut, g, mu, nu):
    (r_lo, r_hi, _), (mu_lo, mu_hi, _), (nu_lo, nu_hi, _) = cut["r"], cut["mu"], cut["nu"]
    return r_lo <= g < r_hi and mu_lo <= mu < mu_hi and nu_lo <= nu < nu_hi


def density(model, population, l, b, d):
    x, y, z = ref.galactic_to_cartesian(l, b, d)
    if population == 0:
        rg = math.sqrt((x * x + y * y) + (z * z) * model.q_inv_sqr)
        rs = rg + model.r0
        return 1.0 / (math.pow(rg, model.alpha) * math.pow(rs, model.alpha_delta))
    s = model.streams[population - 1]
    a, c = s["a"], s["c"]
    dx, dy, dz = x - c[0], y - c[1], z - c[2]
    t = dx * a[0] + dy * a[1] + dz * a[2]
    ex, ey, ez = dx - a[0] * t, dy - a[1] * t, dz - a[2] * t
    return math.exp(-(ex * ex + ey * ey + ez * ez) * s["sigma_sq2_inv"])


def efficiency(g):
    return 0.9402 / (math.exp((g - 23.5877) * 1.6171) + 1.0)


# Proposals in a row that fall into the removed cuts before the first cut
# counts as covered by them.
MAX_REMOVED_IN_A_ROW = 1000000


class Sampler:
    def __init__(self, model, cuts, rng):
        self.model = model
        self.cuts = cuts
        self.rng = rng
        self.wmax = {}

    def propose(self, population):
        area = self.cuts[0]
        (r_lo, r_hi, _), (mu_lo, mu_hi, _), (nu_lo, nu_hi, _) = area["r"], area["mu"], area["nu"]
        rng = self.rng
        removed = 0
        while True:
            mu = rng.uniform(mu_lo, mu_hi)
            s_lo, s_hi = math.sin(math.radians(nu_lo)), math.sin(math.radians(nu_hi))
            nu = math.degrees(math.asin(rng.uniform(s_lo, s_hi)))
            g_obs = rng.uniform(r_lo, r_hi)
            if any(inside(cut, g_obs, mu, nu) for cut in self.cuts[1:]):
                removed += 1
                if removed >= MAX_REMOVED_IN_A_ROW:
                    raise ModelError("the further cuts leave no part of the first cut to draw stars from")
                continue
            removed = 0
            dg = rng.gauss(0.0, 0.6)
            if abs(dg) > 1.8:
                continue
            d = 10.0 ** ((g_obs + dg - 14.2) * 0.2)
            l, b = ref.great_circle_to_galactic(self.model.wedge, mu, nu)
            w = density(self.model, population, l, b, d) * d ** 3 * efficiency(g_obs)
            return w, l, b, g_obs

    def draw(self, population):
        if population not in self.wmax:
            self.wmax[population] = 2.0 * max(self.propose(population)[0] for _ in range(20000))
            if not self.wmax[population] > 0.0:
                raise ModelError("the density of %s is zero everywhere in the first cut"
                                 % ("the background" if population == 0 else "stream %d" % (population - 1)))
        while True:
            w, l, b, g_obs = self.propose(population)
            if w > self.wmax[population]:
                self.wmax[population] = w
            if self.rng.random() * self.wmax[population] < w:
                return (l + 360.0 if l < 0.0 else l), b, 10.0 ** ((g_obs - 14.2) * 0.2)


def find_model_program(named):
    """halcyra_model: as named, beside this script, in the build tree, on PATH."""
    if named:
        return named
    invoked = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(HERE, ".."))
    candidates = [os.path.join(invoked, "halcyra_model")]
    if os.environ.get("BUILD_DIR"):
        candidates.append(os.path.join(os.environ["BUILD_DIR"], "tools", "halcyra_model"))
    candidates.append(os.path.join(root, "build", "tools", "halcyra_model"))
    for c in candidates:
        if os.path.isfile(c) and os.access(c, os.X_OK):
            return c
    found = shutil.which("halcyra_model")
    if found:
        return found
    raise ModelError("halcyra_model not found (looked in %s and on PATH); build it with "
                     "./scripts/build.sh or name it with --model-program" % ", ".join(candidates))


def read_model(program, path):
    """The parameters file's model, read by halcyra_model, in the form the
    reference computation takes."""
    try:
        run = subprocess.run([program, "--integrals", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as e:
        raise ModelError("cannot run '%s': %s" % (program, e.strerror or e))
    if run.returncode != 0:
        messages = run.stderr.decode(errors="replace")
        sys.stderr.write(messages)
        # The program's last message says why, the worker's own words.
        last = [line for line in messages.splitlines() if line.strip()]
        raise ModelError("no model in '%s' (halcyra_model exit status %d)%s"
                         % (path, run.returncode, ": " + last[-1].strip() if last else ""))
    # Floats for the model's numbers and ints for the counts, as the
    # reference computation's own reader gives them.
    try:
        m = json.loads(run.stdout)
        bg = m["background"]
        numbers = [bg[k] for k in ("alpha", "q", "r0", "delta", "epsilon", "a", "b", "c")]
        numbers += [s[k] for s in m["streams"] for k in ("epsilon", "mu", "r", "theta", "phi", "sigma")]
        numbers += [c[a + e] for c in m["cuts"] for a in ("r", "mu", "nu") for e in ("_min", "_max")]
        if any(v is None for v in numbers):
            raise ModelError("'%s' has model values that are not finite numbers" % path)
        if bg["a"] or bg["b"] or bg["c"]:
            raise ModelError("'%s' has the auxiliary background terms a, b, c, which the generator "
                             "does not draw from" % path)
        params = {
            "convolve": int(m["convolve"]), "wedge": int(m["wedge"]),
            "alpha": float(bg["alpha"]), "q": float(bg["q"]), "r0": float(bg["r0"]),
            "delta": float(bg["delta"]), "bg_epsilon": float(bg["epsilon"]),
            "streams": [{k: float(s[k]) for k in ("epsilon", "mu", "r", "theta", "phi", "sigma")}
                        for s in m["streams"]],
            "cuts": [{a: (float(c[a + "_min"]), float(c[a + "_max"]), int(c[a + "_steps"]))
                      for a in ("r", "mu", "nu")} for c in m["cuts"]],
        }
    except (ValueError, KeyError, TypeError) as e:
        raise ModelError("unexpected output of '%s' for '%s': %s" % (program, path, e))
    return params


def main(argv):
    parser = argparse.ArgumentParser(prog=PROG, description=__doc__.split("\n\n", 2)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("parameters", metavar="PARAMETERS", help="a Lua parameters script or a legacy parameters file")
    parser.add_argument("count", metavar="COUNT", type=int, help="the number of stars")
    parser.add_argument("seed", metavar="SEED", type=int, nargs="?", default=1, help="the random seed (default 1)")
    parser.add_argument("--populations", metavar="FILE", help="write each star's true population there")
    parser.add_argument("--model-program", metavar="PATH", help="the halcyra_model program to read the file with")
    args = parser.parse_args(argv[1:])
    if args.count < 0:
        parser.error("COUNT must not be negative")

    try:
        params = read_model(find_model_program(args.model_program), args.parameters)
    except ModelError as e:
        sys.stderr.write("%s: %s\n" % (PROG, e))
        return 1
    count = args.count
    rng = random.Random(args.seed)

    model = ref.Model(params)
    weights = [model.exp_bg_weight] + [s["epsilonExp"] for s in model.streams]
    sampler = Sampler(model, params["cuts"], rng)

    # Population 0 is the background and k the stream k - 1, as in the
    # separation output.
    populations = rng.choices(range(len(weights)), weights=weights, k=count)
    out = ["%d" % count]
    try:
        for p in populations:
            out.append("%.10f %.10f %.10f" % sampler.draw(p))
    except ModelError as e:
        sys.stderr.write("%s: '%s': %s\n" % (PROG, args.parameters, e))
        return 1
    if args.populations:
        try:
            with open(args.populations, "w") as f:
                f.write("".join("%d\n" % p for p in populations))
        except OSError as e:
            sys.stderr.write("%s: cannot write '%s': %s\n" % (PROG, args.populations, e.strerror or e))
            return 1
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
