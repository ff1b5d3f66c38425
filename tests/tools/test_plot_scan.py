"""plot-scan: profiles and maps of the search likelihood from the scan
tool's CSV and JSON-lines output, with a fit's trace.

The fixtures in tests/data/plots/ are written by hand in the scan tool's
format, with a search likelihood that peaks where the test says:
- scan_profile.csv: q from 0.40 to 0.80 in steps of 0.05 (index 0 to 8, the
  peak at q 0.6, index 4), CRLF line ends, and a failed row (index 9) whose
  status holds a comma, quotes and a line break;
- scan_map.jsonl: two streams, q 0.5 ... 0.7 x r0 8 ... 11, a regular grid
  with its peak at q 0.6, r0 10 (index 12), one failed point and one whose
  likelihood is null;
- scan_scattered.csv: no streams, 15 scattered points in q and r0 (the best
  is index 1); trace.csv: a fit's 12 evaluations over the same components,
  one failed, written out of evaluation order;
- scan_three.csv: q, r0 and mu_1 all vary (peak q 0.6, r0 10, mu_1 180,
  index 13)."""

import math
import os
import re
import types
import unittest

from tool_test_support import DATA_DIR, PLOTS_DIR, PictureAssertions, TempDirTest

SCRIPT = os.path.join(PLOTS_DIR, "plot-scan")
PLOTS = os.path.join(DATA_DIR, "plots")


def fixture(name):
    return os.path.join(PLOTS, name)


def csv_text(streams, rows):
    """A scan file in CSV: rows of (index, fit values, search likelihood, status)."""
    names = ["q", "r0"] + ["%s_%d" % (n, k) for k in range(1, streams + 1)
                           for n in ("epsilon", "mu", "r", "theta", "phi", "sigma")]
    ks = range(1, streams + 1)
    header = (["index"] + names + ["background_integral"] + ["stream_integral_%d" % k for k in ks]
              + ["background_likelihood"] + ["stream_only_likelihood_%d" % k for k in ks]
              + ["search_likelihood", "status"])
    lines = [",".join(header)]
    for index, fit, like, status in rows:
        middle = ["1"] * (2 + 2 * streams)
        lines.append(",".join([str(index)] + ["%.17g" % v for v in fit] + middle + [like, status]))
    return "\n".join(lines) + "\n"


class PlotScan(TempDirTest, PictureAssertions):
    def plot(self, *args):
        return self.run_script(SCRIPT, list(args))

    def test_profile_of_one_varying_component(self):
        run = self.plot(fixture("scan_profile.csv"), "-o", self.path("profile.png"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRealPng(self.path("profile.png"))
        lines = run.stdout.splitlines()
        self.assertTrue(lines[0].startswith("best: index 4, q 0.6"), run.stdout)
        self.assertTrue(lines[0].endswith("search likelihood -3.0"), run.stdout)
        self.assertEqual(lines[1:], ["note: scan: left out 1 row whose status is not ok"])

    def test_map_of_a_regular_grid_from_json_lines(self):
        run = self.plot(fixture("scan_map.jsonl"), "-o", self.path("map.pdf"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRealPdf(self.path("map.pdf"))
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0], "best: index 12, q 0.6, r0 10.0: search likelihood -3.0")
        self.assertIn("1 row whose status is not ok", lines[1])
        self.assertIn("1 row whose search likelihood is not finite", lines[1])

    def test_scattered_map_with_a_fit_trace(self):
        run = self.plot(fixture("scan_scattered.csv"), "--trace", fixture("trace.csv"), "-o", self.path("fit.png"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRealPng(self.path("fit.png"))
        self.assertTrue(run.stdout.startswith("best: index 1, "), run.stdout)
        self.assertIn("note: trace: left out 1 row whose status is not ok", run.stdout)

    def test_more_than_two_varying_components_need_chosen_axes(self):
        run = self.plot(fixture("scan_three.csv"), "-o", self.path("three.png"))
        self.assertEqual(run.returncode, 2, run.stderr)
        self.assertIn("3 fit components vary", run.stderr)
        self.assertIn("(q, r0, mu_1)", run.stderr)
        self.assertIn("--x NAME --y NAME", run.stderr)
        self.assertFalse(os.path.exists(self.path("three.png")))

        for axes, best in ((["--x", "q", "--y", "mu_1"], "best: index 13, q 0.6, mu_1 180.0:"),
                           (["--x", "r0"], "best: index 13, r0 10.0:")):
            with self.subTest(axes=axes):
                run = self.plot(fixture("scan_three.csv"), *axes, "-o", self.path("three.png"))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertRealPng(self.path("three.png"))
                self.assertTrue(run.stdout.startswith(best), run.stdout)
                self.assertIn("note: the points also differ in", run.stdout)

    def test_the_best_point_is_the_best_ok_row(self):
        # The largest likelihood belongs to a failed row and an infinite one
        # is not finite: both are left out; equal best values: the first.
        text = csv_text(0, [(0, [0.5, 10], "-3.5", "ok"), (1, [0.6, 10], "-1.0", "Failed to read parameters file"),
                            (2, [0.7, 10], "inf", "ok"), (3, [0.8, 10], "-3.25", "ok"),
                            (4, [0.9, 10], "-3.25", "ok"), (5, [1.0, 10], "nan", "ok")])
        run = self.plot(self.write("scan.csv", text), "-o", self.path("p.png"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.startswith("best: index 3, q 0.8: search likelihood -3.25\n"), run.stdout)
        self.assertIn("left out 1 row whose status is not ok and 2 rows whose search likelihood is not finite",
                      run.stdout)

    def test_a_scripts_own_mapping_with_a_point_not_computed(self):
        # fit_1 ... fit_3 for one stream; the failed point has empty fields
        # for the numbers it did not compute (fit_1 0.3 would be the best).
        text = ("index,fit_1,fit_2,fit_3,background_integral,stream_integral_1,background_likelihood,"
                "stream_only_likelihood_1,search_likelihood,status\n"
                "0,0.10000000000000001,2,-1,0.5,3,-4,-5,-3.5,ok\n"
                "1,0.20000000000000001,2,-1,0.5,3,-4,-5,-3.25,ok\n"
                "2,0.29999999999999999,2,-1,,,,,,\"Integral size { 0, 100, 60 } cannot be 0\"\n"
                "3,0.40000000000000002,2,-1,0.5,3,-4,-5,-3.75,ok\n")
        run = self.plot(self.write("scan.csv", text), "-o", self.path("p.png"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRealPng(self.path("p.png"))
        self.assertEqual(run.stdout, "best: index 1, fit_1 0.2: search likelihood -3.25\n"
                                     "note: scan: left out 1 row whose status is not ok\n")

    def test_bad_inputs_give_one_line_and_status_1(self):
        header = csv_text(0, []).strip()
        ok = [(0, [0.5, 10], "-3", "ok"), (1, [0.6, 10], "-2", "ok")]
        cases = [
            (None, ["cannot read", "missing.csv"]),
            ("", ["empty"]),
            ("index,a,b\n1,2,3\n", ["not a scan file"]),
            (header.replace("r0", "r_0") + "\n", ["not a scan file"]),
            (header.replace(",status", ",state") + "\n", ["not a scan file"]),
            (header + "\n", ["no points"]),
            (header.replace("q,r0", "fit_1,fit_3") + "\n", ["not a scan file"]),
            ("index,fit_1,background_integral,stream_integral_1,background_likelihood,"
             "stream_only_likelihood_1,stream_only_likelihood_2,search_likelihood,status\n", ["not a scan file"]),
            (csv_text(0, ok).replace("0.59999999999999998", ""), ["scan.csv:3", "'' is not a number"]),
            (csv_text(0, ok).replace("-2,ok", "-2"), ["scan.csv:3", "fields"]),
            (csv_text(0, ok).replace("0.59999999999999998", "x"), ["scan.csv:3", "'x' is not a number"]),
            (csv_text(0, ok).replace("\n1,", "\n1.5,"), ["scan.csv:3", "index"]),
            (csv_text(0, ok).replace(",ok", ",Failed"), ["no row has status ok"]),
            (csv_text(0, [(0, [0.5, 10], "-3", "ok"), (1, [0.5, 10], "-2", "ok")]), ["no fit component varies"]),
            ('{"index": 0, "fit": {"q": 1, "r0": 2}, "search_likelihood": -3, "status": "ok"}\n{"index": 1\n',
             ["scan.csv:2", "not a JSON object"]),
            ('{"index": 0, "fit": {"q": 1}, "search_likelihood": -3, "status": "ok"}\n', ["not a scan file"]),
            ('{"index": 0, "fit": {"q": 1, "r0": 2}, "status": "ok"}\n', ["scan.csv:1", "not a scan point"]),
            ('{"index": 0, "fit": {"q": 1, "r0": 2}, "search_likelihood": -3, "status": "ok"}\n'
             '{"index": 1, "fit": {"r0": 2, "q": 1}, "search_likelihood": -3, "status": "ok"}\n',
             ["scan.csv:2", "differ"]),
        ]
        for text, words in cases:
            with self.subTest(text=text):
                scan = self.write("scan.csv", text) if text is not None else self.path("missing.csv")
                run = self.plot(scan, "-o", self.path("out.png"))
                self.assertOneLineError(run, 1, "plot-scan:", *words)
                self.assertFalse(os.path.exists(self.path("out.png")))

    def test_a_profile_in_delta_ln_l_marks_half_a_unit(self):
        # With N stars, Delta ln L = N ln(10) (best - L): L is set so that it
        # is 2, 0, 1, 4 at q 0.5 ... 0.8, so Delta ln L = 0.5 lies a quarter
        # of the way from 0.6 to 0.5 (0.575) and halfway to 0.7 (0.65).
        n = 40
        deltas = [(0.5, 2.0), (0.6, 0.0), (0.7, 1.0), (0.8, 4.0)]
        rows = [(i, [q, 10], "%.17g" % (-2.5 - d / (n * math.log(10))), "ok") for i, (q, d) in enumerate(deltas)]
        scan = self.write("scan.csv", csv_text(0, rows))
        stars = self.write("stars.txt", "%d\n1 2 3\n" % n)
        for given in (str(n), stars):
            with self.subTest(stars=given):
                run = self.plot(scan, "--stars", given, "-o", self.path("p.png"))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertRealPng(self.path("p.png"))
                self.assertEqual(run.stdout, "best: index 1, q 0.6: search likelihood -2.5\n"
                                             "delta ln L <= 0.5 (1 sigma, one parameter): q from 0.575 to 0.65\n")

    def test_a_map_in_delta_ln_l_has_the_contours_of_one_two_and_three_sigma(self):
        # Delta ln L = u^2 + v^2 on a grid of q = 0.6 + 0.1 u, r0 = 10 + u
        # (u, v from -3 to 3 by 0.1): the k-sigma contour of two parameters
        # is the circle u^2 + v^2 = chi2 / 2, chi2 the quantile of two
        # degrees of freedom at 68.27, 95.45, 99.73 % (2.2957, 6.1801,
        # 11.829 in the tables).
        n = 1000
        rows = []
        for i in range(-30, 31):
            for j in range(-30, 31):
                d = (i / 10) ** 2 + (j / 10) ** 2
                rows.append((len(rows), [0.6 + i / 100, 10 + j / 10], "%.17g" % (-3 - d / (n * math.log(10))), "ok"))
        run = self.plot(self.write("scan.csv", csv_text(0, rows)), "--stars", str(n), "-o", self.path("m.png"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRealPng(self.path("m.png"))
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0], "best: index 1860, q 0.6, r0 10.0: search likelihood -3.0")
        pattern = (r"delta ln L = ([\d.]+) \((\d) sigma, two parameters\): q ([\d.]+) to ([\d.]+), "
                   r"r0 ([\d.]+) to ([\d.]+)$")
        self.assertEqual(len(lines), 4, run.stdout)
        for line, (k, chi2) in zip(lines[1:], ((1, 2.2957), (2, 6.1801), (3, 11.829))):
            m = re.match(pattern, line)
            self.assertTrue(m, line)
            level, sigma, q0, q1, r0, r1 = float(m[1]), int(m[2]), float(m[3]), float(m[4]), float(m[5]), float(m[6])
            self.assertEqual(sigma, k)
            self.assertAlmostEqual(level, chi2 / 2, delta=0.001)
            radius = math.sqrt(chi2 / 2)
            for got, want in ((q0, 0.6 - radius / 10), (q1, 0.6 + radius / 10), (r0, 10 - radius), (r1, 10 + radius)):
                self.assertAlmostEqual(got, want, delta=0.01 * radius)

    def test_each_start_of_a_fit_and_its_best_point(self):
        # Three starts over the scattered map; the best evaluation is the
        # second point of start 2 (index 5).
        text = ("index,q,r0,background_integral,background_likelihood,search_likelihood,status,start\n"
                "0,0.45,13,1,1,-3.6,ok,0\n1,0.5,12,1,1,-3.3,ok,0\n2,0.7,7,1,1,-3.5,ok,1\n"
                "3,0.65,8,1,1,-3.2,ok,1\n4,0.4,9,1,1,-3.4,ok,2\n5,0.59,10.1,1,1,-3.0001,ok,2\n"
                "6,0.58,10.2,1,1,,failed,2\n")
        trace = self.write("fit.csv", text)
        run = self.plot(fixture("scan_scattered.csv"), "--trace", trace, "--stars", "100", "-o", self.path("f.png"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRealPng(self.path("f.png"))
        lines = run.stdout.splitlines()
        self.assertTrue(lines[0].startswith("best: index 1, "), run.stdout)
        self.assertEqual(lines[1], "fit best: evaluation 5 (start 2), q 0.59, r0 10.1: search likelihood -3.0001")
        self.assertIn("note: trace: left out 1 row whose status is not ok", lines)

    def test_every_axis_names_its_unit(self):
        # Angles of the model in degrees, the stream axis in radians,
        # distances and widths in kpc, the weights and q without a unit.
        # The script as a module of its own (it has no .py ending to import).
        module = types.ModuleType("plot_scan")
        module.__file__ = SCRIPT
        with open(SCRIPT) as f:
            exec(compile(f.read(), SCRIPT, "exec"), module.__dict__)
        units = {"q": "no unit", "r0": "kpc", "epsilon_1": "no unit", "mu_1": "degrees", "r_1": "kpc",
                 "theta_1": "radians", "phi_2": "radians", "sigma_2": "kpc", "mu_12": "degrees"}
        for name, unit in units.items():
            label = module.axis_label(name)
            self.assertTrue(label.endswith("(%s)" % unit) or label.endswith(", %s)" % unit), label)
            self.assertIn(name, label)

    def test_a_trace_of_another_model_is_refused(self):
        run = self.plot(fixture("scan_profile.csv"), "--trace", fixture("trace.csv"), "-o", self.path("p.png"))
        self.assertOneLineError(run, 1, "trace.csv", "not the scan's")

    def test_usage_errors_give_status_2(self):
        for args in ([fixture("scan_profile.csv")],
                     [fixture("scan_profile.csv"), "-o", self.path("p.jpg")],
                     [fixture("scan_profile.csv"), "--x", "sigma_9", "-o", self.path("p.png")],
                     [fixture("scan_profile.csv"), "--y", "q", "-o", self.path("p.png")]):
            with self.subTest(args=args):
                run = self.plot(*args)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn("usage: plot-scan", run.stderr)

    def test_without_matplotlib(self):
        self.assertNamesMissingMatplotlib(SCRIPT, [fixture("scan_profile.csv"), "-o", self.path("p.png")])

    def test_help(self):
        run = self.plot("--help")
        self.assertEqual(run.returncode, 0, run.stderr)
        for word in ("--trace", "--x", "JSON lines", "Exit status"):
            self.assertIn(word, run.stdout)


if __name__ == "__main__":
    unittest.main()
