"""halcyra_model: the model of a parameters file, read as the worker reads
it, printed as JSON. The expected models are written from the example
files by hand."""

import json
import os
import sys
import unittest

from tool_test_support import SOURCE_DIR, TempDirTest, built

EXAMPLES = os.path.join(SOURCE_DIR, "examples")

BACKGROUND = {"alpha": 1, "r0": 10, "q": 0.6, "delta": 1, "epsilon": 0, "a": 0, "b": 0, "c": 0}
STREAMS = [{"epsilon": -1, "mu": 180, "r": 22, "theta": 1.2, "phi": 2.8, "sigma": 3},
           {"epsilon": -2.5, "mu": 215, "r": 12, "theta": 0.8, "phi": -1, "sigma": 1.5}]
CUTS = [{"r_min": 16, "r_max": 22.5, "r_steps": 60, "mu_min": 135, "mu_max": 235, "mu_steps": 100,
         "nu_min": -1.25, "nu_max": 1.25, "nu_steps": 12}]


def example_model(fmt):
    return {"format": fmt, "wedge": 19, "convolve": 120, "background": dict(BACKGROUND),
            "streams": [dict(s) for s in STREAMS], "cuts": [dict(c) for c in CUTS]}


class Model(TempDirTest):
    def model(self, *args):
        return self.run_program([built("HALCYRA_MODEL_BIN")] + list(args))

    def test_the_example_in_both_formats(self):
        for name, fmt in (("astronomy_parameters.txt", "legacy"), ("astronomy_parameters.lua", "lua")):
            with self.subTest(file=name):
                run = self.model(os.path.join(EXAMPLES, name))
                self.assertEqual(run.returncode, 0, run.stderr)
                # A legacy file reads quietly, although the script reader tried it first.
                self.assertEqual(run.stderr, "")
                self.assertEqual(json.loads(run.stdout), example_model(fmt))

    def test_fit_values_replace_q_r0_and_the_streams(self):
        fit = ["0.65", "11", "-1.5", "181", "21", "1.1", "2.7", "2.5", "-3", "210", "13", "0.7", "-0.5", "1.25"]
        for name, fmt in (("astronomy_parameters.txt", "legacy"), ("astronomy_parameters.lua", "lua")):
            with self.subTest(file=name):
                run = self.model(os.path.join(EXAMPLES, name), "-np", "14", "-p", *fit)
                self.assertEqual(run.returncode, 0, run.stderr)
                want = example_model(fmt)
                want["background"].update(q=0.65, r0=11)
                want["streams"] = [dict(zip(("epsilon", "mu", "r", "theta", "phi", "sigma"), v)) for v in
                                   ((-1.5, 181, 21, 1.1, 2.7, 2.5), (-3, 210, 13, 0.7, -0.5, 1.25))]
                self.assertEqual(json.loads(run.stdout), want)

    def test_a_script_computes_its_model(self):
        script = self.write("p.lua", "wedge = 10 + 9\nbackground = { q = 0.3 * 2, r0 = 2 ^ 3, a = 0.5 }\n"
                                     "streams = {}\narea = { { r_min = 16, r_max = 22, r_steps = 2 * 3,\n"
                                     "  mu_min = 130, mu_max = 230, mu_steps = 10.9,\n"
                                     "  nu_min = -1, nu_max = 1, nu_steps = 4 } }\n")
        run = self.model(script)
        self.assertEqual(run.returncode, 0, run.stderr)
        m = json.loads(run.stdout)
        self.assertEqual((m["format"], m["wedge"], m["convolve"], m["streams"]), ("lua", 19, 120, []))
        self.assertEqual(m["background"], dict(BACKGROUND, q=0.6, r0=8, a=0.5))
        # Step counts truncated toward zero.
        self.assertEqual(m["cuts"], [{"r_min": 16, "r_max": 22, "r_steps": 6, "mu_min": 130, "mu_max": 230,
                                      "mu_steps": 10, "nu_min": -1, "nu_max": 1, "nu_steps": 4}])

    def test_no_model_shows_the_readers_messages(self):
        legacy = os.path.join(EXAMPLES, "astronomy_parameters.txt")
        cases = [
            ([self.path("missing.txt")], ["Opening Lua script", "Opening astronomy parameters file",
                                          "missing.txt", "Failed to read parameters file"]),
            # The legacy reader, which then reads the script, ends the process.
            ([self.write("bad.lua", "wedge = 19\n")], ["Error evaluating background", "Error reading number_parameters"]),
            # Values for no streams while the file has two.
            ([legacy, "-np", "2", "-p", "0.6", "10"], ["Number of streams does not match"]),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                run = self.model(*args)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(run.stdout, "")
                for w in words:
                    self.assertIn(w, run.stderr)

    def test_integrals_are_those_of_the_reference_computation(self):
        params = os.path.join(SOURCE_DIR, "tests", "data", "tiny_one_stream_params.txt")
        stars = os.path.join(SOURCE_DIR, "tests", "data", "tiny_one_stream_stars.txt")
        ref = self.run_program([sys.executable, os.path.join(SOURCE_DIR, "scripts",
                                                              "separation_reference.py"), params, stars])
        self.assertEqual(ref.returncode, 0, ref.stderr)
        want = dict(line.split(": ", 1) for line in ref.stdout.splitlines() if ": " in line)
        run = self.model("--integrals", params)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        m = json.loads(run.stdout)
        for got, key in ((m["background_integral"], "background_integral"),
                         (m["stream_integrals"][0], "stream_integral")):
            with self.subTest(key=key):
                expected = float(want[key])
                self.assertLessEqual(abs(got - expected), 1e-12 * abs(expected), (got, expected))
        # Without the option the model alone, as before.
        self.assertNotIn("background_integral", json.loads(self.model(params).stdout))

    def test_usage(self):
        legacy = os.path.join(EXAMPLES, "astronomy_parameters.txt")
        for args in ([], [legacy, legacy], [legacy, "-np", "3", "-p", "1", "2"], [legacy, "-np", "x", "-p"],
                     ["-a", legacy]):
            with self.subTest(args=args):
                run = self.model(*args)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertTrue(run.stderr.startswith("Usage: halcyra_model PARAMETERS"), run.stderr)
        run = self.model("--help")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Exit status", run.stdout)


if __name__ == "__main__":
    unittest.main()
