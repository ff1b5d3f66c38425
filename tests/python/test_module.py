"""The Python module halcyra against the programs: its numbers equal the
worker's result block (the worker itself for the kernel it chooses,
halcyra_evaluate for a forced one) and halcyra_scan's rows bit for bit, for
every kernel, one at a time and in batches on any number of threads; its
separation equals the worker's separation file; every error class raises
with the worker's message, and a failing point in a batch gives its status.

CTest passes the locations (tests/python/CMakeLists.txt) and puts the
built package on PYTHONPATH."""

import os
import pickle
import pydoc
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from tool_test_support import DATA_DIR, SOURCE_DIR, TempDirTest, built, result_block, run_worker_runs  # noqa: E402

import halcyra  # noqa: E402

EXAMPLE = (os.path.join(SOURCE_DIR, "examples", "astronomy_parameters.txt"),
           os.path.join(SOURCE_DIR, "examples", "stars.txt"))
EXAMPLE_LUA = (os.path.join(SOURCE_DIR, "examples", "astronomy_parameters.lua"), EXAMPLE[1])
FIT_FIXTURE = (os.path.join(DATA_DIR, "tools", "fit_model_params.txt"),
               os.path.join(DATA_DIR, "tools", "fit_model_stars.txt"))
TINY_STARS = os.path.join(DATA_DIR, "tiny_one_stream_stars.txt")
# Scripts read again for every vector (they read their chunk arguments).
TINY_FAST_SCRIPT = (os.path.join(DATA_DIR, "tools", "tiny_fast_from_arguments.lua"), TINY_STARS)
TINY_SLOW_SCRIPT = (os.path.join(DATA_DIR, "tools", "tiny_slow_from_arguments.lua"), TINY_STARS)
TINY_VECTOR = [0.7, 12.0, -1.5, 185.0, 20.0, 1.5, 0.5, 2.5]

FAST_KERNELS = ("auto", "slow", "fast", "vfp", "vfpv3", "novfp")


def block_numbers(block):
    """The numbers of the five lines of a result block, as printed."""
    return [line.split()[1:-1] for line in block]


def printed(result):
    """A Result as the result block prints it (15 decimals)."""
    f = "%.15f".__mod__
    return [[f(result.background_integral)], [f(v) for v in result.stream_integral],
            [f(result.background_likelihood)], [f(v) for v in result.stream_only_likelihood],
            [f(result.search_likelihood)]]


def read(path):
    with open(path) as f:
        return f.read()


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float64).view(np.int64)


def fit_texts(vector):
    return [repr(float(v)) for v in vector]


class AgainstTheWorker(TempDirTest):
    def worker_blocks(self, cases):
        """The result block of each (files, kernel, vector): the worker for
        "auto", halcyra_evaluate with the kernel forced otherwise."""
        runs = []
        for (params, stars), kernel, vector in cases:
            texts = fit_texts(vector) if vector is not None else []
            if kernel == "auto":
                fit = ["-np", str(len(texts)), "-p"] + texts if texts else []
                runs.append((built("HALCYRA_SEPARATION_BIN"), ["-a", params, "-s", stars, "-i"] + fit))
            else:
                runs.append((built("HALCYRA_EVALUATE_BIN"), ["--kernel", kernel, params, stars] + texts))
        blocks = []
        for (status, text), case in zip(self.run_all(runs), cases):
            self.assertEqual(status, 0, "%s: %s" % (case, text))
            blocks.append(result_block(text))
            self.assertEqual(len(blocks[-1]), 5, text)
        return blocks

    def run_all(self, runs):
        """(status, stderr.txt + standard error + standard output) of each
        (program, arguments), all at once, each in a fresh folder."""
        started = []
        for program, args in runs:
            cwd = tempfile.mkdtemp(dir=self.dir)
            started.append((cwd, subprocess.Popen([program] + args, cwd=cwd, stdout=subprocess.PIPE,
                                                  stderr=subprocess.PIPE, text=True)))
        out = []
        for cwd, proc in started:
            stdout, stderr = proc.communicate(timeout=600)
            path = os.path.join(cwd, "stderr.txt")
            text = read(path) if os.path.exists(path) else ""
            out.append((proc.returncode, text + stderr + stdout))
        return out

    def test_every_kernel_gives_the_result_block(self):
        moved = [0.65, 11.0, -1.3, 187.0, 19.0, 1.45, 0.55, 2.4]
        example_moved = [0.62, 10.5, -1.1, 181.0, 21.5, 1.25, 2.75, 3.1, -2.4, 214.0, 12.5, 0.85, -1.05, 1.45]
        cases = ([(EXAMPLE, k, None) for k in FAST_KERNELS]
                 + [(EXAMPLE_LUA, k, example_moved) for k in ("auto", "vfp")]
                 + [(FIT_FIXTURE, k, v) for k in FAST_KERNELS for v in (None, moved)]
                 + [(TINY_FAST_SCRIPT, k, TINY_VECTOR) for k in ("auto", "vfpv3")]
                 + [(TINY_SLOW_SCRIPT, k, TINY_VECTOR) for k in ("auto", "slow")])
        blocks = self.worker_blocks(cases)
        evaluators = {}
        for (files, kernel, vector), block in zip(cases, blocks):
            with self.subTest(files=os.path.basename(files[0]), kernel=kernel, vector=vector):
                key = files + (kernel,)
                if key not in evaluators:
                    evaluators[key] = halcyra.Evaluator(*files, kernel=kernel,
                                                        probe=TINY_VECTOR if "from_arguments" in files[0] else None)
                ev = evaluators[key]
                result = ev.evaluate(ev.default_vector if vector is None else vector)
                self.assertEqual(result.status, "ok")
                self.assertEqual(printed(result), block_numbers(block))
                # The total in natural-log units: the mean log10 per star
                # times the stars times ln 10.
                self.assertAlmostEqual(result.log_likelihood,
                                       result.search_likelihood * ev.number_stars * 2.302585092994046, delta=1e-9)

    def test_the_model_as_the_scan_reads_it(self):
        ev = halcyra.Evaluator(*EXAMPLE)
        self.assertEqual(ev.fit_names, ("q", "r0") + tuple("%s_%d" % (n, k) for k in (1, 2) for n in
                                                           ("epsilon", "mu", "r", "theta", "phi", "sigma")))
        np.testing.assert_array_equal(ev.default_vector,
                                      [0.6, 10, -1, 180, 22, 1.2, 2.8, 3, -2.5, 215, 12, 0.8, -1, 1.5])
        self.assertEqual((ev.number_streams, ev.number_stars, ev.fit_length), (2, 4000, 14))
        self.assertTrue(ev.fast_profile)
        script = halcyra.Evaluator(*TINY_SLOW_SCRIPT, probe=TINY_VECTOR)
        self.assertIsNone(script.default_vector)
        self.assertTrue(script.script)
        self.assertFalse(script.fast_profile)

    def test_an_evaluator_pickles_as_its_arguments(self):
        ev = halcyra.Evaluator(*TINY_SLOW_SCRIPT, kernel="slow", script_cpu_seconds=2.5, probe=TINY_VECTOR)
        copy = pickle.loads(pickle.dumps(ev))
        self.assertEqual((copy.parameters, copy.stars, copy.kernel, copy.fit_names),
                         (ev.parameters, ev.stars, ev.kernel, ev.fit_names))
        self.assertEqual(copy.evaluate(TINY_VECTOR), ev.evaluate(TINY_VECTOR))

    def test_separation_equals_the_workers_file(self):
        params, stars = FIT_FIXTURE
        vector = [0.68, 12.5, -1.4, 186.0, 20.5, 1.5, 0.5, 2.5]
        run_dir = os.path.join(self.dir, "worker")
        os.mkdir(run_dir)
        worker = subprocess.run([built("HALCYRA_SEPARATION_BIN"), "-a", params, "-s", stars, "-i", "-o", "sep.txt",
                                 "--seed", "7", "-np", "8", "-p"] + fit_texts(vector),
                                cwd=run_dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(worker.returncode, 0, worker.stderr)
        with open(os.path.join(run_dir, "sep.txt")) as f:
            expected = f.read()
        ev = halcyra.Evaluator(params, stars, kernel="auto")
        kept = self.path("kept.txt")
        sep = ev.separate(vector, seed=7, output=kept)
        lines = ["%d %f %f %f" % ((k,) + tuple(p)) for k, p in zip(sep.populations, sep.positions)]
        self.assertEqual("\n".join(lines) + "\n", expected)
        with open(kept) as f:
            self.assertEqual(f.read(), expected)
        # The printouts are the worker's standard output.
        self.assertEqual(sep.summary, worker.stdout)
        with open(os.path.join(run_dir, "stderr.txt")) as f:
            self.assertEqual(printed(sep.result), block_numbers(result_block(f.read())))
        # Another seed draws other populations from the same evaluation.
        other = ev.separate(vector, seed=8)
        self.assertEqual(other.result, sep.result)
        self.assertFalse(np.array_equal(other.populations, sep.populations))
        np.testing.assert_array_equal(other.positions, sep.positions)


class AgainstTheScan(TempDirTest):
    """Batches, threads and single calls give the scan's bits."""

    def scan_rows(self, files, kernel, vectors):
        points = self.write("points.txt", "".join(" ".join(fit_texts(v)) + "\n" for v in vectors))
        run = self.run_program([built("HALCYRA_SCAN_BIN"), "-a", files[0], "-s", files[1], "--kernel", kernel,
                                "--points", points, "-j", "4"])
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = [line for line in run.stdout.splitlines() if not line.startswith("#")]
        header = lines[0].split(",")
        return header, [dict(zip(header, line.split(","))) for line in lines[1:]]

    def test_batches_and_threads_give_the_scans_bits(self):
        rng = np.random.default_rng(5)
        base = np.array(TINY_VECTOR)
        vectors = base + rng.normal(0, 1, (9, 8)) * np.array([0.03, 0.5, 0.2, 2, 1, 0.05, 0.05, 0.2])
        cases = [(FIT_FIXTURE, k) for k in FAST_KERNELS] + [(TINY_FAST_SCRIPT, "auto"), (TINY_SLOW_SCRIPT, "slow")]
        for files, kernel in cases:
            with self.subTest(files=os.path.basename(files[0]), kernel=kernel):
                header, rows = self.scan_rows(files, kernel, vectors)
                ev = halcyra.Evaluator(*files, kernel=kernel, probe=TINY_VECTOR if "from_arguments" in files[0]
                                       else None)
                self.assertEqual(tuple(header[1:9]), ev.fit_names)
                scan = {name: np.array([float(r[name]) for r in rows]) for name in header[9:-1]}
                batches = [ev.evaluate_many(vectors, threads=t) for t in (1, 3, 8)]
                singles = [ev.evaluate(v) for v in vectors]
                for b in batches:
                    self.assertTrue(b.ok.all(), b.status)
                    self.assertEqual(b.status, ["ok"] * len(vectors))
                    for name, column in (("background_integral", b.background_integral),
                                         ("stream_integral_1", b.stream_integral[:, 0]),
                                         ("background_likelihood", b.background_likelihood),
                                         ("stream_only_likelihood_1", b.stream_only_likelihood[:, 0]),
                                         ("search_likelihood", b.search_likelihood)):
                        np.testing.assert_array_equal(bits(column), bits(scan[name]), name)
                    np.testing.assert_array_equal(bits(b.log_likelihood), bits(batches[0].log_likelihood))
                self.assertEqual([batches[1].result(i) for i in range(len(vectors))], singles)

    def test_a_failing_point_gives_its_status_in_the_batch(self):
        params, stars = FIT_FIXTURE
        vectors = np.array([TINY_VECTOR, TINY_VECTOR, TINY_VECTOR])
        vectors[1, 1] = np.nan
        header, rows = self.scan_rows(FIT_FIXTURE, "auto", [vectors[0], vectors[2]])
        ev = halcyra.Evaluator(params, stars)
        b = ev.evaluate_many(vectors, threads=2)
        np.testing.assert_array_equal(b.ok, [True, False, True])
        self.assertEqual(b.status[1], "Fit parameter r0 is not a finite number (nan)")
        self.assertTrue(np.isnan(b.search_likelihood[1]) and np.isnan(b.log_likelihood[1]))
        self.assertEqual(b.search_likelihood[0], float(rows[0]["search_likelihood"]))
        self.assertEqual(b.search_likelihood[2], float(rows[1]["search_likelihood"]))
        with self.assertRaises(halcyra.RefusedValueError):
            ev.evaluate_many(vectors[:, :5])


class Errors(TempDirTest):
    """Each class of failure raises its exception with the worker's message,
    and the interpreter goes on."""

    def worker_message(self, params, stars, *fit):
        """The worker's messages for a run that must fail."""
        ((status, text),) = run_worker_runs(tempfile.mkdtemp(dir=self.dir), [
            (built("HALCYRA_SEPARATION_BIN"), ["-a", params, "-s", stars, "-i"] + list(fit))])
        self.assertNotEqual(status, 0, text)
        return text

    def fixture_with(self, old, new, name="params.txt"):
        with open(FIT_FIXTURE[0]) as f:
            text = f.read()
        self.assertIn(old, text)
        return self.write(name, text.replace(old, new))

    def assertRaisesWorkersLine(self, cls, line, call, *args, **kwargs):
        with self.assertRaises(cls) as caught:
            call(*args, **kwargs)
        self.assertIsInstance(caught.exception, halcyra.Error)
        self.assertIn(line, str(caught.exception))
        return caught.exception

    def test_missing_files(self):
        scan = self.run_program([built("HALCYRA_SCAN_BIN"), "-a", self.path("none.txt"), "-s", FIT_FIXTURE[1]])
        e = self.assertRaisesWorkersLine(halcyra.FileError, scan.stderr.strip().split(": ", 1)[1],
                                         halcyra.Evaluator, self.path("none.txt"), FIT_FIXTURE[1])
        self.assertIsInstance(e, OSError)
        self.assertEqual(e.filename, self.path("none.txt"))
        self.assertRaises(halcyra.FileError, halcyra.Evaluator, FIT_FIXTURE[0], self.path("none.txt"))

    def test_refused_values(self):
        params = self.fixture_with("background_parameters[4]: 1, 0.7,", "background_parameters[4]: 1, inf,")
        line = "background_parameters: q is not a finite number (inf)"
        self.assertIn(line, self.worker_message(params, FIT_FIXTURE[1]))
        self.assertRaisesWorkersLine(halcyra.RefusedValueError, line, halcyra.Evaluator, params, FIT_FIXTURE[1])

        stars = self.write("stars.txt", "2\n10 20 5\n11 21 0\n")
        line = "Star point 2 of 2: r is not a positive distance (0)"
        self.assertIn(line, self.worker_message(FIT_FIXTURE[0], stars))
        self.assertRaisesWorkersLine(halcyra.RefusedValueError, line, halcyra.Evaluator, FIT_FIXTURE[0], stars)
        short = self.write("short.txt", "3\n10 20 5\n11 21 6\n")
        line = "Failed to read star points item"
        self.assertIn(line, self.worker_message(FIT_FIXTURE[0], short))
        self.assertRaisesWorkersLine(halcyra.InputError, line, halcyra.Evaluator, FIT_FIXTURE[0], short)

        vector = list(TINY_VECTOR)
        vector[1] = float("nan")
        line = "Fit parameter r0 is not a finite number (nan)"
        self.assertIn(line, self.worker_message(*FIT_FIXTURE, "-np", "8", "-p", *fit_texts(vector)))
        ev = halcyra.Evaluator(*FIT_FIXTURE)
        e = self.assertRaisesWorkersLine(halcyra.RefusedValueError, line, ev.evaluate, vector)
        self.assertIsInstance(e, ValueError)
        self.assertRaises(halcyra.RefusedValueError, ev.evaluate, TINY_VECTOR[:7])
        self.assertRaises(halcyra.RefusedValueError, halcyra.Evaluator, *FIT_FIXTURE, kernel="vfp4")
        # The evaluator goes on after a failure.
        self.assertEqual(ev.evaluate(TINY_VECTOR).status, "ok")

    def test_scripts_that_fail_or_run_away(self):
        broken = self.write("broken.lua", "wedge = = 3\n")
        text = self.worker_message(broken, FIT_FIXTURE[1])
        line = next(l for l in text.splitlines() if l.startswith("Error loading Lua script"))
        self.assertRaisesWorkersLine(halcyra.InputError, line.strip(), halcyra.Evaluator, broken,
                                     FIT_FIXTURE[1])

        # The instruction budget at the worker's 10,000,000, both running at
        # once.
        loop = self.write("loop.lua", "while true do end\n")
        worker = subprocess.Popen([built("HALCYRA_SEPARATION_BIN"), "-a", loop, "-s", FIT_FIXTURE[1], "-g"],
                                  cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        line = "Parameters script exceeded its budget of 10000000 instructions"
        try:
            e = self.assertRaisesWorkersLine(halcyra.ScriptBudgetError, line, halcyra.Evaluator, loop,
                                             FIT_FIXTURE[1])
        finally:
            _, err = worker.communicate(timeout=120)
        self.assertIn(line, err)
        self.assertIsInstance(e, halcyra.InputError)
        # A CPU backstop of the caller's, which a loop of long library calls
        # reaches long before its instructions; the memory cap too.
        calls = self.write("calls.lua", "while true do local s = string.rep('x', 2^20) end\n")
        self.assertRaisesWorkersLine(halcyra.ScriptBudgetError,
                                     "Parameters script exceeded its CPU time budget of 0.25 s",
                                     halcyra.Evaluator, calls, FIT_FIXTURE[1], script_cpu_seconds=0.25)
        grow = self.write("grow.lua", "t = {}\nfor i = 1, 1e9 do t[i] = string.rep('x', 100) .. i end\n")
        self.assertRaisesWorkersLine(halcyra.ScriptBudgetError, "Parameters script exceeded its memory cap of 2 MB",
                                     halcyra.Evaluator, grow, FIT_FIXTURE[1], script_memory_bytes=2 << 20)

        # A pattern nested deeper than the C stack takes the reading process
        # down, not this interpreter (the module reads in a child of its
        # reader process): the read fails and the module goes on, in a
        # process forked from this one too.
        deep = self.write("deep.lua", 'string.find(string.rep("a", 300000), string.rep("a?", 300000) .. "b")\n')
        self.assertRaisesWorkersLine(halcyra.InputError, "Parameters script read ended by signal 11",
                                     halcyra.Evaluator, deep, FIT_FIXTURE[1])
        ev = halcyra.Evaluator(*FIT_FIXTURE)
        self.assertTrue(ev.evaluate(ev.default_vector).ok)
        pid = os.fork()
        if pid == 0:
            try:
                halcyra.Evaluator(deep, FIT_FIXTURE[1])
            except halcyra.InputError as e:
                os._exit(0 if "ended by signal 11" in str(e) else 2)
            except BaseException:
                os._exit(3)
            os._exit(4)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)

        # A script read for every vector runs away at the point: the batch
        # gives the status, a single call raises.
        slow_at_point = self.write("point.lua", "local q = ...\nif tonumber(q) > 0.69 then while true do end end\n"
                                   + read(TINY_FAST_SCRIPT[0]))
        ev = halcyra.Evaluator(slow_at_point, TINY_STARS, script_cpu_seconds=0.2, probe=[0.5] + TINY_VECTOR[1:])
        b = ev.evaluate_many([[0.5] + TINY_VECTOR[1:], TINY_VECTOR], threads=2)
        np.testing.assert_array_equal(b.ok, [True, False])
        self.assertIn("Parameters script exceeded its budget of 10000000 instructions", b.status[1])
        self.assertRaises(halcyra.ScriptBudgetError, ev.evaluate, TINY_VECTOR)

    def test_models_the_checks_refuse(self):
        params = self.fixture_with("convolve: 16", "convolve: 255")
        line = "convolve (255) must be > 0, <= 256 and even"
        self.assertIn(line, self.worker_message(params, FIT_FIXTURE[1]))
        ev = halcyra.Evaluator(params, FIT_FIXTURE[1])
        self.assertRaisesWorkersLine(halcyra.ModelError, line, ev.evaluate, ev.default_vector)

        # r0 < 0 on the integer-only engine (the kernel this host chooses).
        vector = list(TINY_VECTOR)
        vector[1] = -3.0
        line = "IntFp Engine cant handle r0<0.0"
        self.assertIn(line, self.worker_message(*FIT_FIXTURE, "-np", "8", "-p", *fit_texts(vector)))
        ev = halcyra.Evaluator(*FIT_FIXTURE, kernel="novfp")
        self.assertRaisesWorkersLine(halcyra.ModelError, line, ev.evaluate, vector)

        # A forced kernel that does not fit the background profile: the
        # scan's message.
        scan = self.run_program([built("HALCYRA_SCAN_BIN"), "-a", TINY_SLOW_SCRIPT[0], "-s", TINY_STARS, "--base",
                                 ",".join(fit_texts(TINY_VECTOR)), "--kernel", "fast"])
        self.assertEqual(scan.returncode, 1)
        self.assertRaisesWorkersLine(halcyra.ModelError, scan.stderr.strip().split(": ", 1)[1], halcyra.Evaluator,
                                     *TINY_SLOW_SCRIPT, kernel="fast", probe=TINY_VECTOR)

    def test_separation_needs_one_to_four_streams(self):
        # Five streams: the worker would end the process in its draw.
        five = self.fixture_with("number_streams: 1, 6", "number_streams: 5, 6")
        with open(five) as f:
            text = f.read()
        start = text.index("stream_weight:")
        end = text.index("convolve:")
        with open(five, "w") as f:
            f.write(text[:start] + text[start:end] * 5 + text[end:])
        ev = halcyra.Evaluator(five, FIT_FIXTURE[1])
        self.assertEqual(ev.number_streams, 5)
        self.assertRaises(halcyra.RefusedValueError, ev.separate, ev.default_vector, seed=1)
        self.assertEqual(ev.evaluate(ev.default_vector).status, "ok")

    def test_inputs_that_are_not_regular_files(self):
        """A FIFO, a directory, a socket or a device is refused before it is
        read (a FIFO's open would wait for a writer), as the scan refuses it."""
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        folder = self.path("folder")
        os.mkdir(folder)
        sock = self.path("sock")
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(sock)
        scan = self.run_program([built("HALCYRA_SCAN_BIN"), "-a", fifo, "-s", FIT_FIXTURE[1]])
        self.assertIn("cannot read the parameters file '%s': it is a FIFO, not a regular file" % fifo, scan.stderr)
        for path, kind in ((fifo, "a FIFO"), (folder, "a directory"), (sock, "a socket"),
                           ("/dev/zero", "a character device")):
            for args, what in (((path, FIT_FIXTURE[1]), "parameters"), ((FIT_FIXTURE[0], path), "star points")):
                line = "cannot read the %s file '%s': it is %s, not a regular file" % (what, path, kind)
                e = self.assertRaisesWorkersLine(halcyra.FileError, line, halcyra.Evaluator, *args)
                self.assertEqual(e.filename, path)

    def test_a_point_whose_arrays_cannot_be_allocated_raises(self):
        """The script gives the cuts of one vector a count no array can be
        allocated for (a table of length 2^26 holding 27 cuts): that vector
        raises with the allocation's message and the evaluator goes on. Run
        in an interpreter of its own under a 2 GB address-space limit, so
        that the request fails on any machine."""
        with open(TINY_FAST_SCRIPT[0]) as f:
            script = f.read()
        script += ("if tonumber((select(2, ...))) == 11 then\n   local c = area[1]\n   area = {"
                   + "".join(" [2^%d] = c," % k for k in range(27)) + " }\nend\n")
        path = self.write("sparse_area.lua", script)
        code = "\n".join([
            "import resource, sys",
            "resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))",
            "import halcyra",
            "base = %r" % TINY_VECTOR,
            "ev = halcyra.Evaluator(sys.argv[1], sys.argv[2], probe=base)",
            "try:",
            "    ev.evaluate(base[:1] + [11.0] + base[2:])",
            "    print('no error')",
            "except halcyra.ModelError as e:",
            "    print(e)",
            "print(ev.evaluate(base).status)",
        ])
        env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
        run = subprocess.run([sys.executable, "-c", code, path, TINY_STARS], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        # the allocation's message, from the child of the reader process that
        # read the script, and how that read ended
        self.assertEqual(run.stdout, "Failed to allocate block of size %d aligned to 16; Parameters script read ended "
                         "with status 1\nok\n" % ((1 << 26) * 88))


class TheInterpreter(unittest.TestCase):
    def test_the_floating_point_environment_stays_the_default(self):
        # The BOINC libraries the module links set flush-to-zero when they
        # are loaded; the interpreter must still keep subnormal numbers.
        tiny = float(np.float64(1e-300) / np.float64(1e10))
        self.assertNotEqual(tiny, 0.0)
        self.assertEqual(1e-300 / 1e10, 1e-310)

    def test_a_batch_leaves_the_interpreter_to_other_threads(self):
        ev = halcyra.Evaluator(*FIT_FIXTURE)
        vectors = np.tile(ev.default_vector, (24, 1))
        done = threading.Event()
        worker = threading.Thread(target=lambda: (ev.evaluate_many(vectors, threads=2), done.set()))
        turns = 0
        worker.start()
        while not done.is_set():
            turns += 1
            time.sleep(0.001)
        worker.join()
        # About one turn a millisecond while the batch computes (0.1 s or
        # more); none at all if the batch held the interpreter's lock.
        self.assertGreater(turns, 20)

    def test_help_reads(self):
        text = pydoc.render_doc(halcyra, renderer=pydoc.plaintext)
        for words in ("log_likelihood = search_likelihood * number_stars * ln(10)", "class Evaluator",
                      "evaluate_many(self, vectors: 'npt.ArrayLike', threads: 'int' = 1) -> 'BatchResult'",
                      "ScriptBudgetError", "populations"):
            self.assertIn(words, text)
        self.assertEqual(halcyra.KERNELS, FAST_KERNELS)


if __name__ == "__main__":
    unittest.main()
