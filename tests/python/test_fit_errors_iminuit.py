"""halcyra_fit's uncertainties against iminuit's on the same likelihood,
through the Python module: on the fit fixture (3,000 stars, q, the stream's
weight and its distance free), the Hessian errors agree with HESSE within
10 %, and the profile intervals (Delta ln L = 0.5) with MINOS's within 10 %
of their widths. Two independent implementations of the same definitions:
Minuit's own steps and its own minimisation, against the fit's finite
differences and its NLopt re-optimisation."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from tool_test_support import DATA_DIR, built  # noqa: E402

import halcyra  # noqa: E402

PARAMS = os.path.join(DATA_DIR, "tools", "fit_model_params.txt")
STARS = os.path.join(DATA_DIR, "tools", "fit_model_stars.txt")
START = [0.55, 12, -0.8, 185, 16, 1.5, 0.5, 2.5]
FREE = ("q", "epsilon_1", "r_1")
PROFILED = ("q", "r_1")


class AgainstIminuit(unittest.TestCase):

    def test_errors_and_intervals_agree_with_hesse_and_minos(self):
        try:
            from iminuit import Minuit
        except ImportError:
            self.skipTest("iminuit is not installed (Debian's python3-iminuit)")
        fit = subprocess.run([built("HALCYRA_FIT_BIN"), "-a", PARAMS, "-s", STARS,
                              "--fix", "r0,mu_1,theta_1,phi_1,sigma_1",
                              "--start", ",".join(str(v) for v in START), "-j", "4"]
                             + sum((["--profile", n] for n in PROFILED), []),
                             capture_output=True, text=True, timeout=600)
        self.assertEqual(fit.returncode, 0, fit.stderr)
        errors = dict(re.findall(r"^# error (\w+): (\S+)$", fit.stdout, re.M))
        intervals = {n: (float(lo), float(hi)) for n, lo, hi in
                     re.findall(r"^# profile (\w+): delta ln L 0\.5 \[(\S+), (\S+)\]", fit.stdout, re.M)}
        self.assertEqual(sorted(errors), sorted(FREE), fit.stdout)
        self.assertEqual(sorted(intervals), sorted(PROFILED), fit.stdout)

        ev = halcyra.Evaluator(PARAMS, STARS)
        names = list(ev.fit_names)
        free = [names.index(n) for n in FREE]

        def cost(x):
            v = list(START)
            for i, value in zip(free, x):
                v[i] = value
            r = ev.evaluate(v)
            return -r.log_likelihood if r.ok else 1e30

        m = Minuit(cost, [START[i] for i in free], name=FREE)
        m.errordef = Minuit.LIKELIHOOD
        m.errors = [0.05, 0.2, 1.0]
        m.migrad()
        self.assertTrue(m.valid, m)
        m.hesse()
        m.minos(*PROFILED)
        for n in FREE:
            with self.subTest(error=n):
                self.assertAlmostEqual(float(errors[n]), m.errors[n], delta=0.1 * m.errors[n])
        for n in PROFILED:
            lo, hi = intervals[n]
            me = m.merrors[n]
            width = me.upper - me.lower
            with self.subTest(interval=n):
                self.assertAlmostEqual(lo, m.values[n] + me.lower, delta=0.1 * width)
                self.assertAlmostEqual(hi, m.values[n] + me.upper, delta=0.1 * width)


if __name__ == "__main__":
    unittest.main()
