"""scripts/make_example_stars.py: star files from either parameters format
(read through halcyra_model), and the stars' true populations."""

import json
import math
import os
import shutil
import subprocess
import sys
import unittest

from tool_test_support import SOURCE_DIR, TempDirTest, built

SCRIPT = os.path.join(SOURCE_DIR, "scripts", "make_example_stars.py")
LEGACY = os.path.join(SOURCE_DIR, "examples", "astronomy_parameters.txt")
LUA = os.path.join(SOURCE_DIR, "examples", "astronomy_parameters.lua")


def read_text(path):
    with open(path) as f:
        return f.read()


class MakeExampleStars(TempDirTest):
    def generate(self, *args, model=True):
        extra = ["--model-program", built("HALCYRA_MODEL_BIN")] if model else []
        return self.run_script(SCRIPT, extra + list(args))

    def test_both_formats_give_the_same_stars(self):
        # The same model, however the script arrives at its numbers.
        computed = self.write("computed.lua", read_text(LUA).replace("q = 0.6", "q = 0.3 * 2")
                              .replace("mu = 215", "mu = 200 + 15"))
        files = {}
        for params in (LEGACY, LUA, computed):
            with self.subTest(parameters=params):
                pops = self.path(os.path.basename(params) + ".pops")
                run = self.generate(params, "300", "5", "--populations", pops)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(pops) as f:
                    files[params] = (run.stdout, f.read())
        self.assertEqual(files[LUA], files[LEGACY])
        self.assertEqual(files[computed], files[LEGACY])
        stars = files[LEGACY][0].splitlines()
        self.assertEqual(stars[0], "300")
        self.assertEqual(len(stars), 301)
        # Another seed, other stars.
        run = self.generate(LEGACY, "300", "6")
        self.assertNotEqual(run.stdout, files[LEGACY][0])

    def test_the_populations_follow_the_weights(self):
        pops = self.path("pops.txt")
        run = self.generate(LUA, "4000", "19", "--populations", pops)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(pops) as f:
            drawn = [int(line) for line in f]
        self.assertEqual(len(drawn), 4000)
        # Background weight exp(0), streams exp(-1) and exp(-2.5): each
        # share within four standard deviations of its probability.
        weights = [1.0, math.exp(-1.0), math.exp(-2.5)]
        for k, w in enumerate(weights):
            p = w / sum(weights)
            share = drawn.count(k) / 4000.0
            with self.subTest(population=k):
                self.assertLess(abs(share - p), 4 * math.sqrt(p * (1 - p) / 4000.0), (share, p))
        self.assertEqual(set(drawn), {0, 1, 2})

    def test_the_model_program_is_found_in_the_build_tree(self):
        # A copy of the script and the reference computation in a tree of
        # their own, with no build/ beside them: BUILD_DIR names the build.
        tree = self.path("tree")
        for rel in (os.path.join("scripts", "make_example_stars.py"),
                    os.path.join("scripts", "separation_reference.py")):
            os.makedirs(os.path.dirname(os.path.join(tree, rel)), exist_ok=True)
            shutil.copy(os.path.join(SOURCE_DIR, rel), os.path.join(tree, rel))
        script = os.path.join(tree, "scripts", "make_example_stars.py")
        env = dict(self.env, PATH="/nonexistent")
        run = self.run_program([sys.executable, script, LEGACY, "3"], env=env)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("halcyra_model not found", run.stderr)
        self.assertIn("--model-program", run.stderr)
        env["BUILD_DIR"] = os.path.dirname(os.path.dirname(built("HALCYRA_MODEL_BIN")))
        run = self.run_program([sys.executable, script, LEGACY, "3"], env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines()[0], "3")

    def test_failures_name_what_is_wrong(self):
        abc = self.write("abc.lua", read_text(LUA).replace("epsilon = 0.0 }", "epsilon = 0.0, b = 0.1 }"))
        cases = [
            (["--model-program", self.path("no-such-program"), LEGACY, "3"], False, ["cannot run", "no-such-program"]),
            ([self.path("missing.txt"), "3"], True, ["no model in", "missing.txt"]),
            ([abc, "3"], True, ["abc.lua", "auxiliary background terms"]),
            ([LEGACY, "3", "--populations", self.path("no/dir/pops.txt")], True, ["cannot write", "pops.txt"]),
        ]
        for args, model, words in cases:
            with self.subTest(args=args):
                run = self.generate(*args, model=model)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(run.stdout, "")
                last = run.stderr.splitlines()[-1]
                self.assertTrue(last.startswith("make_example_stars.py: "), run.stderr)
                for w in words:
                    self.assertIn(w, last)

    def test_models_the_worker_refuses_stop_with_its_message(self):
        # Three identical areas remove more than the first cut holds; a nu
        # range beyond the poles is no stripe. Both once looped for ever.
        lua = read_text(LUA)
        area = lua[lua.index("area = {"):]
        first = area[area.index("{ r_min"):area.index("}") + 1]
        three = self.write("three.lua", lua.replace(area, "area = { %s, %s, %s }\n" % (first, first, first)))
        poles = self.write("poles.txt", read_text(LEGACY).replace("nu[min,max,steps]: -1.25, 1.25, 12",
                                                                 "nu[min,max,steps]: -180, 180, 12"))
        # A model program that reports positive integrals for further cuts
        # that cover the first cut: the sampler gives up instead of looping.
        cuts = [{"r_min": 16, "r_max": 22.5, "r_steps": 4, "mu_min": 135, "mu_max": 235, "mu_steps": 4,
                 "nu_min": -1.25, "nu_max": 1.25, "nu_steps": 4}] * 2
        covered = dict(format="lua", wedge=19, convolve=8, cuts=cuts, streams=[],
                       background=dict(alpha=1, r0=10, q=0.6, delta=1, epsilon=0, a=0, b=0, c=0),
                       background_integral=1.0, stream_integrals=[])
        fake = self.write("fake_model.py", "#!/usr/bin/python3\nimport sys\nsys.stdout.write(%r)\n"
                          % json.dumps(covered))
        os.chmod(fake, 0o755)
        cases = [
            ([three, "3"], True, "Background integral is not positive ("),
            ([poles, "3"], True, "cut 0: nu_min (-180) is outside [-90, 90]"),
            (["--model-program", fake, LEGACY, "3"], False, "the further cuts leave no part of the first cut"),
        ]
        for args, model, message in cases:
            with self.subTest(args=args):
                extra = ["--model-program", built("HALCYRA_MODEL_BIN")] if model else []
                try:
                    run = subprocess.run([sys.executable, SCRIPT] + extra + args, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, env=self.env, cwd=self.dir,
                                         timeout=120)
                except subprocess.TimeoutExpired:
                    self.fail("still drawing after 120 s")
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(run.stdout, "")
                self.assertIn(message, run.stderr)
                self.assertTrue(run.stderr.splitlines()[-1].startswith("make_example_stars.py: "), run.stderr)

    def test_usage(self):
        for args in ([LEGACY], [LEGACY, "-3"], [LEGACY, "many"]):
            with self.subTest(args=args):
                run = self.generate(*args)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn("usage: make_example_stars.py", run.stderr)


if __name__ == "__main__":
    unittest.main()
