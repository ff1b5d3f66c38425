"""Helpers of the tests of the tools and scripts: where things are, running
a program, and telling a real picture from a broken or blank one.

CTest passes the locations in the environment (tests/tools/CMakeLists.txt):
HALCYRA_SOURCE_DIR, and where a test needs the build HALCYRA_BUILD_DIR,
HALCYRA_SEPARATION_BIN, HALCYRA_MODEL_BIN, HALCYRA_CMAKE and HALCYRA_CPACK;
a test that needs one that is not set is skipped. Only the standard library
and matplotlib are used.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SOURCE_DIR = os.environ.get("HALCYRA_SOURCE_DIR",
                            os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")))
DATA_DIR = os.path.join(SOURCE_DIR, "tests", "data")
PLOTS_DIR = os.path.join(SOURCE_DIR, "tools", "plots")


def built(name):
    """A built program named by the environment (HALCYRA_<NAME>_BIN)."""
    path = os.environ.get(name)
    if not path:
        raise unittest.SkipTest("%s is not set (the test runs through CTest)" % name)
    return path


class TempDirTest(unittest.TestCase):
    """A test with a fresh directory, and a matplotlib configuration of its
    own (so a user's matplotlibrc or an unwritable home changes nothing)."""

    @classmethod
    def setUpClass(cls):
        cls._mpl = tempfile.TemporaryDirectory(prefix="halcyra-mpl-")
        cls.env = dict(os.environ, MPLCONFIGDIR=cls._mpl.name)

    @classmethod
    def tearDownClass(cls):
        cls._mpl.cleanup()

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="halcyra-tools-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w", newline="") as f:
            f.write(text)
        return self.path(name)

    def run_program(self, args, cwd=None, env=None):
        return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=env or self.env, cwd=cwd or self.dir)

    def run_script(self, script, args):
        """A Python script under this interpreter (the one with matplotlib)."""
        return self.run_program([sys.executable, script] + list(args))

    def assertNamesMissingMatplotlib(self, script, args):
        """Run with a matplotlib that cannot be imported (a stand-in package
        first on the path), the script names what to install."""
        fake = os.path.join(self.dir, "no-matplotlib", "matplotlib")
        os.makedirs(fake)
        with open(os.path.join(fake, "__init__.py"), "w") as f:
            f.write("raise ImportError('stand-in for a missing matplotlib')\n")
        env = dict(self.env, PYTHONPATH=os.path.dirname(fake))
        run = self.run_program([sys.executable, script] + list(args), env=env)
        self.assertOneLineError(run, 1, "python3-matplotlib")

    def assertOneLineError(self, run, status, *words):
        """Exit status, and one line on standard error naming the words."""
        self.assertEqual(run.returncode, status, run.stderr)
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        for w in words:
            self.assertIn(w, lines[0])


# The worker

RESULT_TAGS = ("background_integral", "stream_integral", "background_likelihood",
               "stream_only_likelihood", "search_likelihood")


def result_block(text):
    """The result block's lines in a run's standard error, in order."""
    return [line for line in text.splitlines()
            if any(line.startswith("<%s> " % t) and line.endswith("</%s>" % t) for t in RESULT_TAGS)]


def run_worker_runs(base, runs):
    """Runs the worker programs with their arguments, (program, args) per
    run, all at the same time, each in a fresh directory under base;
    returns (exit status, what the run wrote to stderr.txt and to standard
    error) per run, in order."""
    started = []
    for i, (program, args) in enumerate(runs):
        cwd = os.path.join(base, "run%d" % i)
        os.mkdir(cwd)
        started.append((cwd, subprocess.Popen([program] + list(args), cwd=cwd, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.PIPE, text=True)))
    out = []
    for cwd, proc in started:
        _, err = proc.communicate(timeout=600)
        try:
            with open(os.path.join(cwd, "stderr.txt")) as f:
                err = f.read() + err
        except OSError:
            pass
        out.append((proc.returncode, err))
    return out


# Pictures

def _saturated(rgb):
    return max(rgb) - min(rgb) > 0.3


def png_facts(path):
    """(width, height, number of distinct colours, has a saturated colour)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("%s is not a PNG file" % path)
    width, height = struct.unpack(">II", data[16:24])
    import matplotlib.image
    pixels = matplotlib.image.imread(path)[:, :, :3].reshape(-1, 3)
    colours = {tuple(p) for p in (pixels * 255).round().astype(int).tolist()}
    return width, height, len(colours), any(_saturated([c / 255.0 for c in p]) for p in colours)


def pdf_facts(path):
    """(pages, page width and height in points, distinct fill and stroke
    colours, has a saturated colour)."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"%PDF-") or b"%%EOF" not in data[-64:]:
        raise AssertionError("%s is not a complete PDF file" % path)
    pages = len(re.findall(rb"/Type\s*/Page(?!s)", data))
    box = re.search(rb"/MediaBox\s*\[\s*([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s*\]", data)
    size = (float(box.group(3)) - float(box.group(1)), float(box.group(4)) - float(box.group(2)))
    content = b""
    for m in re.finditer(rb"stream\r?\n(.*?)\r?\nendstream", data, re.S):
        try:
            content += zlib.decompress(m.group(1))
        except zlib.error:
            content += m.group(1)
    colours = {tuple(float(v) for v in m.groups()[:3])
               for m in re.finditer(rb"(?<![\d.])([\d.]+) ([\d.]+) ([\d.]+) (?:rg|RG)\b", content)}
    colours |= {(float(m.group(1)),) * 3 for m in re.finditer(rb"(?<![\d.])([\d.]+) (?:g|G)\b", content)}
    return pages, size, len(colours), any(_saturated(c) for c in colours)


class PictureAssertions:
    def assertRealPng(self, path, min_size=(400, 300), max_size=(3000, 3000)):
        width, height, colours, saturated = png_facts(path)
        self.assertTrue(min_size[0] <= width <= max_size[0] and min_size[1] <= height <= max_size[1],
                        "%s: %d x %d pixels" % (path, width, height))
        self.assertGreater(colours, 2, "%s is blank" % path)
        self.assertTrue(saturated, "%s has no coloured data, only greys" % path)

    def assertRealPdf(self, path):
        pages, (width, height), colours, saturated = pdf_facts(path)
        self.assertEqual(pages, 1, path)
        self.assertTrue(200 <= width <= 2000 and 150 <= height <= 2000, "%s: %g x %g points" % (path, width, height))
        self.assertGreater(colours, 1, "%s is blank" % path)
        self.assertTrue(saturated, "%s has no coloured data, only greys" % path)
