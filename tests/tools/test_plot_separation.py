"""plot-separation: the picture of a separation output and the confusion
table.

The fixture tests/data/plots/separation.txt is the worker's separation of
the small one-stream workunit (tests/data/tiny_one_stream_*, --seed 3), and
true_populations.txt the stars' true populations, written by
make_example_stars.py --populations for the same stars (60, seed 7)."""

import os
import unittest

from tool_test_support import DATA_DIR, PLOTS_DIR, PictureAssertions, TempDirTest

SCRIPT = os.path.join(PLOTS_DIR, "plot-separation")
SEPARATION = os.path.join(DATA_DIR, "plots", "separation.txt")
TRUE = os.path.join(DATA_DIR, "plots", "true_populations.txt")


class PlotSeparation(TempDirTest, PictureAssertions):
    def test_png_with_the_confusion_table(self):
        run = self.run_script(SCRIPT, [SEPARATION, "--populations", TRUE, "-o", self.path("sep.png")])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRealPng(self.path("sep.png"))
        # Counted from the two files by hand (paste | sort | uniq -c): of the
        # 54 background stars 46 stay background and 8 go to the stream; of
        # the 6 stream stars 4 go to the background.
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0].split(), ["true", "\\", "assigned", "background", "stream", "1", "total"])
        self.assertEqual(lines[1].split(), ["background", "46", "8", "54"])
        self.assertEqual(lines[2].split(), ["stream", "1", "4", "2", "6"])
        self.assertEqual(lines[3].split(), ["total", "50", "10", "60"])
        self.assertIn("48 of 60 stars", lines[4])
        # Completeness: assigned right of the true total (the row); purity:
        # right of the assigned total (the column).
        self.assertEqual(lines[5:], ["background: completeness 46 of 54 (85.2%), purity 46 of 50 (92.0%)",
                                     "stream 1: completeness 2 of 6 (33.3%), purity 2 of 10 (20.0%)"])

    def test_pdf_without_true_populations(self):
        run = self.run_script(SCRIPT, [SEPARATION, "-o", self.path("sep.PDF")])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, "")
        self.assertRealPdf(self.path("sep.PDF"))

    def test_populations_the_separation_never_assigned(self):
        # A true population that the separation never assigned (stream 2)
        # still gets its row and column.
        sep = self.write("sep.txt", "0 1 2 0.1\n1 2 3 -0.1\n1 3 3 0.0\n")
        true = self.write("true.txt", "0\n2\n1\n")
        run = self.run_script(SCRIPT, [sep, "--populations", true, "-o", self.path("s.png")])
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = [line.split() for line in run.stdout.splitlines()]
        self.assertEqual(rows[1], ["background", "1", "0", "0", "1"])
        self.assertEqual(rows[2], ["stream", "1", "0", "1", "0", "1"])
        self.assertEqual(rows[3], ["stream", "2", "0", "1", "0", "1"])
        self.assertEqual(rows[4], ["total", "1", "2", "0", "3"])
        # Nothing assigned to stream 2: its purity has no stars to count.
        self.assertEqual(run.stdout.splitlines()[-1], "stream 2: completeness 0 of 1 (0.0%), purity none (0 stars)")

    def test_bad_inputs_give_one_line_and_status_1(self):
        cases = [
            # (separation text or None for a missing file, true populations text, words in the message)
            (None, None, ["cannot read", "missing.txt"]),
            ("0 1 2 3\n0 1 2\n", None, ["sep.txt:2", "population x y z"]),
            ("0 1 2 3\nx 1 2 3\n", None, ["sep.txt:2"]),
            ("-1 1 2 3\n", None, ["sep.txt:1"]),
            ("0 1 2 zz\n", None, ["sep.txt:1"]),
            ("", None, ["no stars"]),
            ("0 1 2 3\n1 1 2 3\n", "0\n", ["1 populations", "2 stars"]),
            ("0 1 2 3\n", "one\n", ["true.txt:1"]),
        ]
        for sep, true, words in cases:
            with self.subTest(sep=sep, true=true):
                args = [self.write("sep.txt", sep) if sep is not None else self.path("missing.txt")]
                if true is not None:
                    args += ["--populations", self.write("true.txt", true)]
                run = self.run_script(SCRIPT, args + ["-o", self.path("out.png")])
                self.assertOneLineError(run, 1, "plot-separation:", *words)
                self.assertFalse(os.path.exists(self.path("out.png")))

    def test_an_output_that_cannot_be_written(self):
        run = self.run_script(SCRIPT, [SEPARATION, "-o", self.path("no/such/dir/sep.png")])
        self.assertOneLineError(run, 1, "cannot write")

    def test_usage_errors_give_status_2(self):
        for args in ([SEPARATION], [SEPARATION, "-o", self.path("sep.svg")], []):
            with self.subTest(args=args):
                run = self.run_script(SCRIPT, args)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn("usage: plot-separation", run.stderr)

    def test_without_matplotlib(self):
        self.assertNamesMissingMatplotlib(SCRIPT, [SEPARATION, "-o", self.path("sep.png")])

    def test_help(self):
        run = self.run_script(SCRIPT, ["--help"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("--populations", run.stdout)
        self.assertIn("Exit status", run.stdout)


if __name__ == "__main__":
    unittest.main()
