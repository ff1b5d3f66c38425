"""The Python examples in examples/python/, each at a small size: the emcee
posterior (its medians against the parameters that generated the stars, and
its chain on four MPI processes against the single-process chain), the
iminuit fit (its MINOS interval against the likelihood itself) and the
scipy.optimize fit against halcyra_fit.

Most run on the example workunit's model and stars with a coarser
integration grid (a copy with fewer steps and convolution points), which
costs a fiftieth of a point of the example and keeps the stars that the
model generated (scripts/make_example_stars.py)."""

import os
import re
import shutil
import subprocess
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from tool_test_support import DATA_DIR, SOURCE_DIR, PictureAssertions, TempDirTest, built  # noqa: E402

import halcyra  # noqa: E402

EXAMPLES = os.path.join(SOURCE_DIR, "examples")
SCRIPTS = os.path.join(EXAMPLES, "python")
STARS = os.path.join(EXAMPLES, "stars.txt")
FIT_FIXTURE = ["-a", os.path.join(DATA_DIR, "tools", "fit_model_params.txt"),
               "-s", os.path.join(DATA_DIR, "tools", "fit_model_stars.txt")]

COARSER = (("convolve: 120", "convolve: 40"),
           ("r[min,max,steps]: 16, 22.5, 60", "r[min,max,steps]: 16, 22.5, 20"),
           ("mu[min,max,steps]: 135, 235, 100", "mu[min,max,steps]: 135, 235, 40"),
           ("nu[min,max,steps]: -1.25, 1.25, 12", "nu[min,max,steps]: -1.25, 1.25, 6"))

# The example's model, which generated examples/stars.txt.
TRUTH = {"q": 0.6, "r0": 10.0, "mu_1": 180.0, "r_1": 22.0, "sigma_1": 3.0}


def table(text, first):
    """The rows of a printed table after its header line starting with
    first: name -> the numbers of the row."""
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith(first)) + 1
    rows = {}
    for line in lines[start:]:
        fields = line.split()
        if len(fields) < 2 or not re.match(r"^[a-z]\w*$", fields[0]):
            break
        try:
            rows[fields[0]] = [float(f) if f != "-" else None for f in fields[1:]]
        except ValueError:
            break
    return rows


class Examples(TempDirTest, PictureAssertions):
    def setUp(self):
        super().setUp()
        with open(os.path.join(EXAMPLES, "astronomy_parameters.txt")) as f:
            text = f.read()
        for old, new in COARSER:
            self.assertIn(old, text)
            text = text.replace(old, new)
        self.coarse = ["-a", self.write("coarse.txt", text), "-s", STARS]

    def example(self, script, args, mpi=0):
        command = [sys.executable, os.path.join(SCRIPTS, script)] + list(args)
        if mpi:
            command = [shutil.which("mpiexec")] + (["--allow-run-as-root"] if os.geteuid() == 0 else []) + [
                "--oversubscribe", "-n", str(mpi), sys.executable, "-m", "mpi4py.futures"] + command[1:]
        run = self.run_program(command)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run.stdout

    def test_posterior_recovers_the_parameters_that_generated_the_stars(self):
        out = self.example("posterior.py", self.coarse + [
            "--walkers", "16", "--steps", "200", "--burn", "80", "--threads", "4",
            "--chain", self.path("chain.npz"), "--plot", self.path("posterior.png")])
        rows = table(out, "component")
        self.assertEqual(sorted(rows), sorted(TRUTH))
        for name, (model, median, p16, p84) in rows.items():
            with self.subTest(component=name):
                self.assertEqual(model, TRUTH[name])
                self.assertTrue(p16 < median < p84, rows[name])
                # The truth lies within the interval around the median.
                self.assertTrue(p16 <= TRUTH[name] <= p84, "%s: %g not in [%g, %g]" % (name, TRUTH[name], p16, p84))
        saved = np.load(self.path("chain.npz"))
        self.assertEqual(saved["chain"].shape, (200, 16, 5))
        self.assertEqual(list(saved["names"]), ["q", "r0", "mu_1", "r_1", "sigma_1"])
        np.testing.assert_allclose(np.median(saved["chain"][80:].reshape(-1, 5), axis=0),
                                   [rows[n][1] for n in saved["names"]], rtol=1e-5)
        # Every stored ln posterior is the module's total log-likelihood.
        ev = halcyra.Evaluator(self.coarse[1], STARS, kernel="vfp")
        full = np.tile(ev.default_vector, (3, 1))
        full[:, [0, 1, 3, 4, 7]] = saved["chain"][-1, :3]
        np.testing.assert_array_equal(ev.evaluate_many(full).log_likelihood, saved["log_prob"][-1, :3])
        self.assertRealPng(self.path("posterior.png"))

    def test_the_chain_on_four_mpi_processes_is_the_single_process_chain(self):
        if not shutil.which("mpiexec"):
            self.skipTest("mpiexec not found: install the extra package set mpi "
                          "(HALCYRA_SETUP_EXTRA=mpi scripts/setup.sh)")
        common = FIT_FIXTURE + ["--kernel", "fast", "--walkers", "12", "--steps", "30", "--burn", "10",
                                "--plot", self.path("p.png")]
        self.example("posterior.py", common + ["--threads", "3", "--chain", self.path("one.npz")])
        self.example("posterior.py", common + ["--mpi", "--chain", self.path("mpi.npz")], mpi=4)
        one, mpi = np.load(self.path("one.npz")), np.load(self.path("mpi.npz"))
        np.testing.assert_array_equal(one["chain"], mpi["chain"])
        np.testing.assert_array_equal(one["log_prob"], mpi["log_prob"])
        self.assertGreater(len(np.unique(one["chain"][:, :, 0])), 12)  # the walkers moved

    def test_iminuit_minos_interval_is_where_ln_l_falls_by_one_half(self):
        out = self.example("fit_iminuit.py", self.coarse + ["--free", "q", "--profile-points", "5",
                                                            "--plot", self.path("profile.png")])
        self.assertIn("valid minimum", out)
        value, hesse, lower, upper = table(out, "component")["q"]
        self.assertTrue(lower < 0 < upper)
        # With q alone free, the MINOS ends are where ln L (the module's
        # natural-log total, computed here from the mean log10 per star)
        # lies 0.5 below its maximum.
        ev = halcyra.Evaluator(self.coarse[1], STARS, kernel="vfp")

        def ln_l(q):
            v = ev.default_vector
            v[0] = q
            return ev.evaluate(v).search_likelihood * ev.number_stars * np.log(10.0)

        top = ln_l(value)
        for end in (lower, upper):
            self.assertAlmostEqual(top - ln_l(value + end), 0.5, delta=0.01)
        self.assertAlmostEqual(hesse, (upper - lower) / 2, delta=0.1 * hesse)
        self.assertRealPng(self.path("profile.png"))

        # Several free components: the correlation matrix and every MINOS
        # interval.
        out = self.example("fit_iminuit.py", FIT_FIXTURE + ["--kernel", "fast", "--free", "q,epsilon_1,r_1",
                                                            "--profile-points", "3", "--plot", self.path("p.pdf")])
        rows = table(out, "component")
        self.assertEqual(sorted(rows), ["epsilon_1", "q", "r_1"])
        self.assertTrue(all(r[2] < 0 < r[3] for r in rows.values()), rows)
        corr = table(out, " ")
        self.assertEqual([corr[n][i] for i, n in enumerate(("q", "epsilon_1", "r_1"))], [1.0, 1.0, 1.0])
        self.assertRealPdf(self.path("p.pdf"))

    def test_scipy_reaches_the_optimum_of_halcyra_fit(self):
        out = self.example("fit_scipy.py", self.coarse + ["--halcyra-fit", built("HALCYRA_FIT_BIN")])
        search = float(re.search(r"^search likelihood (\S+),", out, re.M).group(1))
        other = float(re.search(r"^halcyra_fit: search likelihood (\S+)", out, re.M).group(1))
        self.assertAlmostEqual(search, other, delta=1e-7)
        # Both optima agree to a small part of each component's uncertainty
        # (HESSE errors there: q 0.019, r0 0.76, mu_1 0.46, r_1 0.34,
        # sigma_1 0.12).
        uncertainty = {"q": 0.019, "r0": 0.76, "mu_1": 0.46, "r_1": 0.34, "sigma_1": 0.12}
        found = re.findall(r"^(\w+) +(\S+) \(scipy (\S+), difference", out, re.M)
        self.assertEqual(sorted(n for n, _, _ in found), sorted(uncertainty))
        for name, theirs, ours in found:
            with self.subTest(component=name):
                self.assertLess(abs(float(theirs) - float(ours)), 0.05 * uncertainty[name])
                self.assertLess(abs(float(ours) - TRUTH[name]), 3 * uncertainty[name])


if __name__ == "__main__":
    unittest.main()
