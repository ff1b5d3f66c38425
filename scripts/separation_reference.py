#!/usr/bin/env python3
"""Independent reference computation of one evaluation.

Reads a legacy parameters file and a star points file and computes the
background and stream integrals of every cut, combines them and computes
the search, background-only and stream-only likelihoods, written down
straight from the model's formulas with Python floats (IEEE doubles) and
the standard library's math functions. It shares no code with the worker.

Output: the reference results format (key: value lines), with every value
printed to 17 significant digits:

    likelihood: ...
    background_integral: ...
    background_likelihood: ...
    stream_integral: ...        (then stream_likelihood, once per stream)

Usage: separation_reference.py PARAMETERS STARS
"""

import math
import re
import sys

PI = math.pi
SUN_R0 = 8.5
COEFF = 0.6649038006690544
THREE_SIGMA = 1.7999999999999998
GAUSS_EXP = 1.3888888888888888
THIRD = 0.3333333333333333


def parse_legacy(path):
    """The values of a legacy parameters file that the evaluation uses."""
    model = {"streams": [], "cuts": []}
    numbers = lambda s: [float(v) for v in re.split(r",\s*", s.strip())]
    stream = None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or ":" not in line:
                continue
            key, value = line.split(":", 1)
            key = re.sub(r"\[\d+\]$", "", key.strip())
            if key == "background_weight":
                model["bg_epsilon"] = float(value)
            elif key == "background_parameters":
                alpha, q, r0, delta = numbers(value)[:4]
                model.update(alpha=alpha, q=q, r0=r0, delta=delta)
            elif key == "stream_weight":
                stream = {"epsilon": float(value)}
                model["streams"].append(stream)
            elif key == "stream_parameters":
                mu, r, theta, phi, sigma = numbers(value)[:5]
                stream.update(mu=mu, r=r, theta=theta, phi=phi, sigma=sigma)
            elif key == "convolve":
                model["convolve"] = int(value)
            elif key == "wedge":
                model["wedge"] = int(value)
            elif key in ("r[min,max,steps]", "r_cut[min,max,steps]"):
                lo, hi, steps = numbers(value)
                model["cuts"].append({"r": (lo, hi, int(steps))})
            elif key in ("mu[min,max,steps]", "mu_cut[min,max,steps]"):
                lo, hi, steps = numbers(value)
                model["cuts"][-1]["mu"] = (lo, hi, int(steps))
            elif key in ("nu[min,max,steps]", "nu_cut[min,max,steps]"):
                lo, hi, steps = numbers(value)
                model["cuts"][-1]["nu"] = (lo, hi, int(steps))
    return model


def read_stars(path):
    with open(path) as f:
        tokens = f.read().split()
    n = int(tokens[0])
    values = [float(t) for t in tokens[1:1 + 3 * n]]
    return [tuple(values[3 * i:3 * i + 3]) for i in range(n)]


class Kahan:
    def __init__(self):
        self.sum = 0.0
        self.correction = 0.0

    def add(self, v):
        y = v - self.correction
        t = self.sum + y
        self.correction = (t - self.sum) - y
        self.sum = t


def distance_to_magnitude(r):
    return (math.log10(r * 1000.0) - 1.0) * 5.0 + 4.2


def detection_weight(r, g):
    return ((0.9402 / (math.exp((g - 23.5877) * 1.6171) + 1.0)) * THREE_SIGMA) / ((r * r) * r)


def great_circle_to_galactic(wedge, mu, nu):
    nu_r = (nu * PI) / 180.0
    mu_r = ((mu - 95.0) * PI) / 180.0
    snu, cnu = math.sin(nu_r), math.cos(nu_r)
    smu, cmu = math.sin(mu_r), math.cos(mu_r)
    x1 = cnu * cmu
    y1 = cnu * smu
    inc = wedge * 0.04363323129985824 - 1.0035643198967394
    if wedge > 46:
        inc = inc - PI
    inc = inc + 0.5672320068981571
    si, ci = math.sin(inc), math.cos(inc)
    z2 = y1 * si + snu * ci
    y2 = y1 * ci - snu * si
    ra = math.atan2(y2, x1) + 1.6580627893946132
    dec = math.asin(z2)
    X = math.cos(ra) * math.cos(dec)
    Y = math.sin(ra) * math.cos(dec)
    Z = z2
    gx = (X * -0.054875539726 + Y * -0.87343710801) + Z * -0.483834985808
    gy = (X * 0.494109453312 + Y * -0.444829589425) + Z * 0.74698225181
    gz = (X * -0.867666135858 + Y * -0.198076386122) + Z * 0.455983795705
    rho = math.sqrt(gx * gx + gy * gy)
    l = math.atan2(gy, gx) if abs(rho) >= 1e-15 else 0.0
    b = math.atan2(gz, rho) if abs(gz) >= 1e-15 else 0.0
    return (l * 180.0) / PI, (b * 180.0) / PI


def galactic_to_cartesian(l, b, r):
    R = SUN_R0
    br = (b * PI) / 180.0
    lr = (l * PI) / 180.0
    zp = math.cos(br) * r
    d = math.sqrt((R * R + zp * zp) + math.cos(lr) * ((R * -2.0) * zp))
    x = ((zp * zp - R * R) - d * d) / (R + R)
    return (x, math.sin(lr) * zp, math.sin(br) * r)


def gauss_legendre(x1, x2, n):
    x = [0.0] * n
    w = [0.0] * n
    xm = (x2 + x1) * 0.5
    xl = (x2 - x1) * 0.5
    for i in range(1, (n + 1) // 2 + 1):
        z = math.cos((PI * (i - 0.25)) / (n + 0.5))
        while True:
            p1, p2 = 1.0, 0.0
            for j in range(1, n + 1):
                p3 = p2
                p2 = p1
                p1 = ((2 * j - 1) * z * p2 - (j - 1) * p3) / j
            pp = n * (z * p1 - p2) / (z * z - 1.0)
            z1 = z
            z = z1 - p1 / pp
            if abs(z - z1) <= 3e-11:
                break
        x[i - 1] = xm - xl * z
        x[n - i] = xm + xl * z
        w[i - 1] = 2.0 * xl / ((1.0 - z * z) * pp * pp)
        w[n - i] = w[i - 1]
    return x, w


class Model:
    def __init__(self, p):
        self.convolve = p["convolve"]
        self.wedge = p["wedge"]
        self.q = p["q"]
        self.q_inv_sqr = 1.0 / (p["q"] * p["q"])
        self.r0 = p["r0"]
        self.alpha = p["alpha"]
        self.alpha_delta = p["delta"] + (3.0 - p["alpha"])
        self.fast = p["alpha"] == 1.0 and p["delta"] == 1.0
        self.m_sun_r0 = -SUN_R0
        self.exp_bg_weight = math.exp(p["bg_epsilon"])

        total = self.exp_bg_weight
        self.streams = []
        for s in p["streams"]:
            sigma = s["sigma"]
            l, b = great_circle_to_galactic(self.wedge, s["mu"], 0.0)
            st = {
                "epsilonExp": math.exp(s["epsilon"]),
                "epsilon": s["epsilon"],
                "large_sigma": sigma > 0.0001 or sigma < -0.0001,
                "sigma_sq2_inv": 1.0 / (sigma * sigma + sigma * sigma),
                "a": (math.sin(s["theta"]) * math.cos(s["phi"]),
                      math.sin(s["theta"]) * math.sin(s["phi"]),
                      math.cos(s["theta"])),
                "c": galactic_to_cartesian(l, b, s["r"]),
            }
            total = total + st["epsilonExp"]
            self.streams.append(st)
        self.sum_exp_weights = total * 0.001

        x, w = gauss_legendre(-1.0, 1.0, self.convolve)
        self.dx = [v * THREE_SIGMA for v in x]
        self.qgaus_w = w

    def points(self, g):
        """Convolution distances and weights around magnitude g."""
        dist, weight = [], []
        for j in range(self.convolve):
            gj = g + self.dx[j]
            d = 10.0 ** ((gj - 4.2) * 0.2 + 1.0) * 0.001
            n = math.exp(-(((gj - g) * (gj - g)) * GAUSS_EXP))
            dist.append(d)
            weight.append((COEFF * n) * (self.qgaus_w[j] * (d * (d * d))))
        return dist, weight

    def kernel(self, dist, weight, los, multiplier):
        bg = 0.0
        st = [0.0] * len(self.streams)
        for r, W in zip(dist, weight):
            x = r * los[0] + self.m_sun_r0
            y = r * los[1]
            z = r * los[2]
            rg = math.sqrt((x * x + y * y) + (z * z) * self.q_inv_sqr)
            rs = rg + self.r0
            if self.fast:
                bg = bg + W / (rg * (rs * (rs * rs)))
            else:
                bg = bg + W / (math.pow(rg, self.alpha) * math.pow(rs, self.alpha_delta))
            for j, s in enumerate(self.streams):
                a, c = s["a"], s["c"]
                dx, dy, dz = x - c[0], y - c[1], z - c[2]
                t = (dx * a[0] + dy * a[1]) + dz * a[2]
                ex, ey, ez = dx - a[0] * t, dy - a[1] * t, dz - a[2] * t
                s2 = (ex * ex + ey * ey) + ez * ez
                st[j] = st[j] + math.exp((-s2) * s["sigma_sq2_inv"]) * W
        return bg * multiplier, [v * multiplier for v in st]

    def integrate(self, cut):
        r_min, r_max, r_steps = cut["r"]
        mu_min, mu_max, mu_steps = cut["mu"]
        nu_min, nu_max, nu_steps = cut["nu"]
        r_step = (r_max - r_min) / r_steps
        mu_step = (mu_max - mu_min) / mu_steps
        nu_step = (nu_max - nu_min) / nu_steps

        rsteps = []
        for i in range(r_steps):
            g = i * r_step + r_min
            r_low = 10.0 ** ((g - 14.2) * 0.2)
            r_high = 10.0 ** (((g + r_step) - 14.2) * 0.2)
            volume = (((r_high * (r_high * r_high)) - (r_low * (r_low * r_low)))
                      * THIRD * mu_step * PI) / 180.0
            r_mid = (r_low + r_high) * 0.5
            g_mid = distance_to_magnitude(r_mid)
            rsteps.append((volume * detection_weight(r_mid, g_mid), self.points(g_mid)))

        bg = Kahan()
        st = [Kahan() for _ in self.streams]
        for k in range(nu_steps):
            nu0 = k * nu_step + nu_min
            t = 90.0 - nu0
            nu_id = math.cos(((t - nu_step) * PI) / 180.0) - math.cos((t * PI) / 180.0)
            nu = nu0 + 0.5 * nu_step
            for m in range(mu_steps):
                mu = (m + 0.5) * mu_step + mu_min
                l, b = great_circle_to_galactic(self.wedge, mu, nu)
                lr, br = (l * PI) / 180.0, (b * PI) / 180.0
                los = (math.cos(lr) * math.cos(br), math.sin(lr) * math.cos(br), math.sin(br))
                for volume_weight, (dist, weight) in rsteps:
                    v, s = self.kernel(dist, weight, los, nu_id * volume_weight)
                    bg.add(v)
                    for j in range(len(st)):
                        st[j].add(s[j])
        return bg.sum, [k.sum for k in st]

    def likelihood(self, stars, bg_integral, stream_integrals):
        total = Kahan()
        bg_sum = Kahan()
        st_sums = [Kahan() for _ in self.streams]
        swe = self.sum_exp_weights
        floor = lambda p: -238.0 if abs(p) < 1e-15 else math.log10(p / swe)
        for l, b, r in stars:
            g = distance_to_magnitude(r)
            dist, weight = self.points(g)
            reff = detection_weight(r, g)
            lr, br = (l * PI) / 180.0, (b * PI) / 180.0
            los = (math.cos(lr) * math.cos(br), math.sin(lr) * math.cos(br), math.sin(br))
            bg, st = self.kernel(dist, weight, los, reff)
            bg_only = (bg / bg_integral) * self.exp_bg_weight
            star = bg_only
            for j, s in enumerate(self.streams):
                sj = (st[j] / stream_integrals[j]) * s["epsilonExp"]
                star = star + sj
                st_sums[j].add(floor(sj))
            x = star / swe
            bg_sum.add(floor(bg_only))
            if math.isnan(x):
                total.sum = total.sum - 238.0
            else:
                total.add(math.log10(x))
        n = float(len(stars))
        return ((total.sum + total.correction) / n - 3.0,
                (bg_sum.sum + bg_sum.correction) / n - 3.0,
                [(k.sum + k.correction) / n - 3.0 for k in st_sums])


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    p = parse_legacy(argv[1])
    model = Model(p)
    stars = read_stars(argv[2])

    integrals = [model.integrate(cut) for cut in p["cuts"]]
    bg_integral = integrals[0][0]
    stream_integrals = list(integrals[0][1])
    for bg, st in integrals[1:]:
        bg_integral = bg_integral - bg
        for j in range(len(stream_integrals)):
            stream_integrals[j] = stream_integrals[j] - st[j]
    for j, s in enumerate(model.streams):
        if not s["large_sigma"]:
            stream_integrals[j] = 0.0

    likelihood, bg_likelihood, stream_likelihoods = model.likelihood(stars, bg_integral, stream_integrals)

    print("likelihood: %.17g" % likelihood)
    print("background_integral: %.17g" % bg_integral)
    print("background_likelihood: %.17g" % bg_likelihood)
    for j in range(len(model.streams)):
        print("stream_integral: %.17g" % stream_integrals[j])
        print("stream_likelihood: %.17g" % stream_likelihoods[j])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
