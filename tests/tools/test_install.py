"""The installed tree: `cmake --install` into a temporary prefix, then the
installed worker on the installed example, the installed star generator
and plot scripts; and the Debian package CPack makes."""

import os
import shutil
import subprocess
import sys
import unittest

from tool_test_support import SOURCE_DIR, TempDirTest, built, result_block, run_worker_runs

PROGRAMS = ("halcyra_separation", "halcyra_model", "halcyra_scan", "halcyra_fit", "plot-separation", "plot-scan",
            "make_example_stars.py")
EXAMPLES = ("astronomy_parameters.txt", "astronomy_parameters.lua", "stars.txt")
PYTHON_EXAMPLES = ("posterior.py", "fit_iminuit.py", "fit_scipy.py")
# Where the Python module installs under the prefix: where Debian's python3
# finds packages when the prefix is /usr.
PYTHON_DIR = os.path.join("lib", "python3", "dist-packages")


def python_module_built():
    return os.path.isdir(os.path.join(built("HALCYRA_BUILD_DIR"), "python", "halcyra"))


class Installed(TempDirTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls._prefix = cls._install()

    @classmethod
    def _install(cls):
        import tempfile
        prefix = tempfile.TemporaryDirectory(prefix="halcyra-prefix-")
        run = subprocess.run([built("HALCYRA_CMAKE"), "--install", built("HALCYRA_BUILD_DIR"),
                              "--prefix", prefix.name], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            prefix.cleanup()
            raise AssertionError("cmake --install failed:\n" + run.stdout)
        return prefix

    @classmethod
    def tearDownClass(cls):
        cls._prefix.cleanup()
        super().tearDownClass()

    def installed(self, *parts):
        return os.path.join(self._prefix.name, *parts)

    def test_layout(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                path = self.installed("bin", name)
                self.assertTrue(os.path.isfile(path) and os.access(path, os.X_OK), path)
        for name in EXAMPLES:
            with self.subTest(example=name):
                self.assertTrue(os.path.isfile(self.installed("share", "halcyra", "examples", name)))
        # the README's links into docs/ hold in the installed tree too
        for doc in ("README.md", "docs/guide.md", "docs/reference.md", "docs/architecture.md",
                    "examples/python/pictures/posterior.png", "examples/python/pictures/fit_iminuit.png"):
            self.assertTrue(os.path.isfile(self.installed("share", "doc", "halcyra", doc)), doc)

    def test_a_prefix_this_user_cannot_write_is_refused_with_the_way_out(self):
        setpriv = shutil.which("setpriv")
        if os.geteuid() != 0 or not setpriv:
            self.skipTest("needs root and setpriv to run the install as another user")
        # nobody cannot write into /usr/local; nothing may be installed there.
        target = "/usr/local/halcyra-install-test-%d" % os.getpid()
        run = subprocess.run([setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                              built("HALCYRA_CMAKE"), "--install", built("HALCYRA_BUILD_DIR"), "--prefix", target],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertNotEqual(run.returncode, 0, run.stdout)
        said = " ".join(run.stdout.split())  # CMake folds its messages
        self.assertIn("cannot install into %s: /usr/local is not writable by this user. Installing into a "
                      "system prefix needs root" % target, said)
        self.assertIn("--prefix DIR", said)
        self.assertFalse(os.path.exists(target))

    def test_the_installed_worker_on_the_installed_example(self):
        examples = self.installed("share", "halcyra", "examples")
        source = os.path.join(SOURCE_DIR, "examples")
        # The build tree's worker on the source tree's legacy example, then
        # the installed one on both installed forms.
        runs = run_worker_runs(self.dir, [
            (built("HALCYRA_SEPARATION_BIN"),
             ["-a", os.path.join(source, "astronomy_parameters.txt"), "-s", os.path.join(source, "stars.txt")])
        ] + [(self.installed("bin", "halcyra_separation"),
              ["-a", os.path.join(examples, name), "-s", os.path.join(examples, "stars.txt")])
             for name in EXAMPLES[:2]])
        status, err = runs[0]
        self.assertEqual(status, 0, err)
        expected = result_block(err)
        self.assertEqual(len(expected), 5, err)
        for name, (status, err) in zip(EXAMPLES[:2], runs[1:]):
            with self.subTest(example=name):
                self.assertEqual(status, 0, err)
                self.assertEqual(result_block(err), expected)

        # The installed scan's one point (the file's own vector) prints the
        # same numbers as the worker's block.
        scan = self.run_program([self.installed("bin", "halcyra_scan"), "-a",
                                 os.path.join(examples, "astronomy_parameters.txt"), "-s",
                                 os.path.join(examples, "stars.txt")])
        self.assertEqual(scan.returncode, 0, scan.stderr)
        header, row = [line.split(",") for line in scan.stdout.splitlines() if not line.startswith("#")]
        self.assertEqual(row[-1], "ok")
        numbers = dict(zip(header, row))
        streams = sum(1 for h in header if h.startswith("stream_integral_"))
        worker = [line.split()[1:-1] for line in expected]

        def printed(*names):
            return ["%.15f" % float(numbers[n]) for n in names]

        self.assertEqual(printed("background_integral"), worker[0])
        self.assertEqual(printed(*["stream_integral_%d" % (k + 1) for k in range(streams)]), worker[1])
        self.assertEqual(printed("background_likelihood"), worker[2])
        self.assertEqual(printed(*["stream_only_likelihood_%d" % (k + 1) for k in range(streams)]), worker[3])
        self.assertEqual(printed("search_likelihood"), worker[4])

    def test_the_installed_star_generator_finds_the_installed_model_reader(self):
        # Started through bin/, with no build tree on its way.
        env = dict(self.env, PATH="/usr/bin:/bin")
        env.pop("BUILD_DIR", None)
        lua = self.installed("share", "halcyra", "examples", "astronomy_parameters.lua")
        run = self.run_program([self.installed("bin", "make_example_stars.py"), lua, "50", "3"], env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        ref = self.run_program([sys.executable, os.path.join(SOURCE_DIR, "scripts", "make_example_stars.py"),
                                "--model-program", built("HALCYRA_MODEL_BIN"),
                                os.path.join(SOURCE_DIR, "examples", "astronomy_parameters.txt"), "50", "3"])
        self.assertEqual(ref.returncode, 0, ref.stderr)
        self.assertEqual(run.stdout, ref.stdout)

    def test_the_installed_python_module_evaluates_the_installed_example(self):
        if not python_module_built():
            self.skipTest("the Python module is not built (HALCYRA_BUILD_PYTHON off)")
        examples = self.installed("share", "halcyra", "examples")
        env = dict(self.env, PYTHONPATH=self.installed(PYTHON_DIR))
        code = ("import halcyra, sys; ev = halcyra.Evaluator(sys.argv[1], sys.argv[2], kernel='vfp'); "
                "r = ev.evaluate(ev.default_vector); print(halcyra.__file__); "
                "print(' '.join('%.15f' % v for v in (r.background_integral,) + r.stream_integral "
                "+ (r.background_likelihood,) + r.stream_only_likelihood + (r.search_likelihood,)))")
        run = self.run_program([sys.executable, "-c", code, os.path.join(examples, "astronomy_parameters.txt"),
                                os.path.join(examples, "stars.txt")], env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        where, numbers = run.stdout.splitlines()
        self.assertTrue(where.startswith(self.installed(PYTHON_DIR, "halcyra") + os.sep), where)
        # The same numbers as the evaluation program with that kernel.
        evaluate = self.run_program([built("HALCYRA_EVALUATE_BIN"), "--kernel", "vfp",
                                     os.path.join(SOURCE_DIR, "examples", "astronomy_parameters.txt"),
                                     os.path.join(SOURCE_DIR, "examples", "stars.txt")])
        self.assertEqual(evaluate.returncode, 0, evaluate.stderr)
        block = result_block(evaluate.stdout)
        self.assertEqual(numbers.split(), [v for line in block for v in line.split()[1:-1]])
        # The installed examples find their helper and the module.
        for name in PYTHON_EXAMPLES:
            with self.subTest(example=name):
                run = self.run_program([os.path.join(examples, "python", name), "--help"], env=env)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn("usage: " + name, run.stdout)

    def test_the_installed_plot_scripts_start(self):
        for name in ("plot-separation", "plot-scan"):
            with self.subTest(script=name):
                run = self.run_program([self.installed("bin", name), "--help"])
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn("usage: " + name, run.stdout)


class DebianPackage(TempDirTest):
    def test_package_dependencies_and_contents(self):
        if not shutil.which("dpkg-deb"):
            self.fail("dpkg-deb not found: install dpkg-dev (scripts/setup.sh does)")
        build = built("HALCYRA_BUILD_DIR")
        run = subprocess.run([built("HALCYRA_CPACK"), "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                              "-B", self.dir], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)
        debs = [f for f in os.listdir(self.dir) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, os.listdir(self.dir))
        deb = os.path.join(self.dir, debs[0])

        def field(name):
            return subprocess.run(["dpkg-deb", "-f", deb, name], stdout=subprocess.PIPE, text=True,
                                  check=True).stdout.strip()

        self.assertEqual(field("Package"), "halcyra-separation")
        depends = [d.split()[0] for d in field("Depends").split(", ")]
        # The Debian packages of the libraries the programs link (names
        # carry the library's ABI version), and Python for the scripts.
        for lib in ("libboinc-app", "libboinc7", "liblua5.1-", "libpopt", "libdsfmt-19937-", "libnlopt"):
            with self.subTest(library=lib):
                self.assertTrue(any(d.startswith(lib) for d in depends), depends)
        self.assertIn("python3", depends)
        self.assertNotIn("python3-matplotlib", depends)
        recommends = field("Recommends").split(", ")
        self.assertEqual(recommends[0], "python3-matplotlib")
        module = python_module_built()
        if module:
            # The module's extension is for one Python minor version and
            # takes numpy arrays; the examples' packages are recommended.
            minor = "%d.%d" % sys.version_info[:2]
            self.assertIn("python3 (>= %s~)" % minor, field("Depends"))
            self.assertIn("python3-numpy", depends)
            self.assertEqual(recommends[1:], ["python3-emcee", "python3-iminuit", "python3-scipy"])

        contents = subprocess.run(["dpkg-deb", "-c", deb], stdout=subprocess.PIPE, text=True, check=True).stdout
        paths = ["./usr/bin/" + p for p in PROGRAMS] + ["./usr/share/halcyra/examples/" + e for e in EXAMPLES]
        if module:
            paths += ["./usr/%s/halcyra/__init__.py" % PYTHON_DIR, "./usr/%s/halcyra/py.typed" % PYTHON_DIR]
            paths += ["./usr/share/halcyra/examples/python/" + e for e in PYTHON_EXAMPLES]
            self.assertRegex(contents, r" \./usr/%s/halcyra/_halcyra\.cpython-\d+-[\w-]+\.so\n" % PYTHON_DIR)
        for path in paths:
            with self.subTest(path=path):
                self.assertIn(" " + path, contents)


if __name__ == "__main__":
    unittest.main()
