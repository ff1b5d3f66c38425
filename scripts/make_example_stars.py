#!/usr/bin/env python3
"""Draws a star points file from the model of a legacy parameters file.

    scripts/make_example_stars.py PARAMETERS COUNT [SEED] > stars.txt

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

Only the Python standard library is used; the same seed gives the same file.
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "reference"))
import separation_reference as ref  # noqa: E402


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
        while True:
            mu = rng.uniform(mu_lo, mu_hi)
            s_lo, s_hi = math.sin(math.radians(nu_lo)), math.sin(math.radians(nu_hi))
            nu = math.degrees(math.asin(rng.uniform(s_lo, s_hi)))
            g_obs = rng.uniform(r_lo, r_hi)
            if any(inside(cut, g_obs, mu, nu) for cut in self.cuts[1:]):
                continue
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
        while True:
            w, l, b, g_obs = self.propose(population)
            if w > self.wmax[population]:
                self.wmax[population] = w
            if self.rng.random() * self.wmax[population] < w:
                return (l + 360.0 if l < 0.0 else l), b, 10.0 ** ((g_obs - 14.2) * 0.2)


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    params = ref.parse_legacy(argv[1])
    count = int(argv[2])
    rng = random.Random(int(argv[3]) if len(argv) == 4 else 1)

    model = ref.Model(params)
    weights = [model.exp_bg_weight] + [s["epsilonExp"] for s in model.streams]
    sampler = Sampler(model, params["cuts"], rng)

    populations = rng.choices(range(len(weights)), weights=weights, k=count)
    out = ["%d" % count]
    for p in populations:
        out.append("%.10f %.10f %.10f" % sampler.draw(p))
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
