"""Both plot scripts on hostile and degenerate inputs: each ends with its
exit status and either a real picture or one line naming what it cannot
draw, never a Python traceback."""

import os
import unittest

from tool_test_support import PLOTS_DIR, PictureAssertions, TempDirTest

SCAN = os.path.join(PLOTS_DIR, "plot-scan")
SEPARATION = os.path.join(PLOTS_DIR, "plot-separation")
HEADER = "index,q,r0,background_integral,background_likelihood,search_likelihood,status"


def scan(*rows):
    """A scan file without streams: rows of (q, r0, search likelihood, status)."""
    return HEADER + "\n" + "".join("%d,%s,%s,1,1,%s,%s\n" % ((i,) + r) for i, r in enumerate(rows))


def trace(*rows):
    """A fit's trace: rows of (q, r0, search likelihood, status, start)."""
    return HEADER + ",start\n" + "".join("%d,%s,%s,1,1,%s,%s,%s\n" % ((i,) + r) for i, r in enumerate(rows))


GRID = scan(("0.5", "10", "-3.2", "ok"), ("0.6", "10", "-3", "ok"), ("0.7", "10", "-3.1", "ok"))

# (name, script, {file: text}, arguments, exit status, words of the one
# message (status 1) or the start of standard output (status 0)). The
# picture is out.png; the file names stand for their paths.
CASES = [
    ("scan empty", SCAN, {"s.csv": ""}, ["s.csv"], 1, ["s.csv: empty"]),
    ("scan blank lines", SCAN, {"s.csv": "\n \n"}, ["s.csv"], 1, ["s.csv: empty"]),
    ("scan header only", SCAN, {"s.csv": HEADER + "\n"}, ["s.csv"], 1, ["no points"]),
    ("scan one row", SCAN, {"s.csv": scan(("0.5", "10", "-3", "ok"))}, ["s.csv"], 1,
     ["no fit component varies"]),
    ("scan one row, axis named", SCAN, {"s.csv": scan(("0.5", "10", "-3", "ok"))}, ["s.csv", "--x", "q",
                                                                                      "--stars", "10"], 0,
     "best: index 0, q 0.5: search likelihood -3.0\n"),
    ("scan every point failed", SCAN, {"s.csv": scan(("0.5", "10", "", "Failed"), ("0.6", "10", "", "Failed"))},
     ["s.csv"], 1, ["no row has status ok"]),
    ("scan NaN likelihoods", SCAN, {"s.csv": scan(("0.5", "10", "nan", "ok"), ("0.6", "10", "nan", "ok"))},
     ["s.csv"], 1, ["no row has status ok"]),
    ("scan NaN and infinite components", SCAN,
     {"s.csv": scan(("nan", "10", "-1", "ok"), ("inf", "10", "-1", "ok"), ("-inf", "10", "-1", "ok"),
                    ("0.5", "10", "-3", "ok"), ("0.6", "10", "-2", "ok"))}, ["s.csv", "--x", "q"], 0,
     "best: index 4, q 0.6: search likelihood -2.0\n"
     "note: scan: left out 3 rows whose drawn values are not finite or beyond 1e+100\n"),
    ("scan infinite likelihoods", SCAN,
     {"s.csv": scan(("0.5", "10", "inf", "ok"), ("0.6", "10", "-inf", "ok"), ("0.7", "10", "-3", "ok"))},
     ["s.csv", "--x", "q"], 0, "best: index 2, q 0.7: search likelihood -3.0\n"
                               "note: scan: left out 2 rows whose search likelihood is not finite\n"),
    ("scan components of 1e308 only", SCAN,
     {"s.csv": scan(("1e308", "10", "-1e308", "ok"), ("-1e308", "10", "1e308", "ok"))}, ["s.csv"], 1,
     ["no row has status ok, a finite search likelihood and values that can be drawn"]),
    ("scan components and likelihoods of 1e308", SCAN,
     {"s.csv": scan(("1e308", "10", "-3", "ok"), ("0.5", "-1e308", "-3", "ok"), ("0.6", "10", "1e308", "ok"),
                    ("0.7", "10", "-1e308", "ok"), ("0.5", "10", "-3", "ok"), ("0.6", "11", "-2.5", "ok"))},
     ["s.csv", "--stars", "4000"], 0, "best: index 5, q 0.6, r0 11.0: search likelihood -2.5\n"),
    ("scan likelihood too far below the best for Delta ln L", SCAN,
     {"s.csv": scan(("0.5", "10", "-1e99", "ok"), ("0.6", "10", "-3", "ok"), ("0.7", "10", "-4", "ok"))},
     ["s.csv", "--stars", "4000"], 0, "best: index 1, q 0.6: search likelihood -3.0\n"),
    ("scan components beyond the double range", SCAN,
     {"s.csv": scan(("1e400", "10", "-3", "ok"), ("0.6", "10", "-3", "ok"), ("0.7", "10", "-4", "ok"))},
     ["s.csv"], 0, "best: index 1, q 0.6: search likelihood -3.0\n"),
    ("scan points on a line give no contours", SCAN,
     {"s.csv": scan(("0.5", "10", "-3", "ok"), ("0.6", "11", "-2", "ok"), ("0.7", "12", "-3", "ok"))},
     ["s.csv", "--stars", "4000"], 0, "best: index 1, q 0.6, r0 11.0: search likelihood -2.0\n"),
    ("scan JSON with nulls only", SCAN,
     {"s.jsonl": '{"index": 0, "fit": {"q": null, "r0": 1}, "search_likelihood": null, "status": "ok"}\n'
                 '{"index": 1, "fit": {"q": 1e308, "r0": 1}, "search_likelihood": -1e308, "status": "ok"}\n'},
     ["s.jsonl"], 1, ["no row has status ok"]),
    ("trace empty", SCAN, {"s.csv": GRID, "t.csv": ""}, ["s.csv", "--trace", "t.csv"], 1, ["t.csv: empty"]),
    ("trace with one point", SCAN, {"s.csv": GRID, "t.csv": trace(("0.62", "10", "-2.9", "ok", "0"))},
     ["s.csv", "--trace", "t.csv", "--stars", "50"], 0,
     "best: index 1, q 0.6: search likelihood -3.0\n"
     "fit best: evaluation 0 (start 0), q 0.62: search likelihood -2.9\n"),
    ("trace whose every point failed", SCAN,
     {"s.csv": GRID, "t.csv": trace(("0.6", "10", "", "Failed", "0"), ("0.7", "10", "", "Failed", "1"))},
     ["s.csv", "--trace", "t.csv"], 0, "best: index 1, q 0.6: search likelihood -3.0\n"
                                      "note: trace: left out 2 rows whose status is not ok\n"),
    ("trace of 1e308 and NaN", SCAN,
     {"s.csv": GRID, "t.csv": trace(("1e308", "10", "-1", "ok", "0"), ("nan", "10", "-1", "ok", "0"),
                                    ("0.6", "10", "1e308", "ok", "1"))},
     ["s.csv", "--trace", "t.csv", "--stars", "7"], 0, "best: index 1, q 0.6: search likelihood -3.0\n"),
    ("trace with a start that is not a number", SCAN,
     {"s.csv": GRID, "t.csv": trace(("0.6", "10", "-3", "ok", "x"))}, ["s.csv", "--trace", "t.csv"], 1,
     ["t.csv:2", "start"]),
    ("star file without a count", SCAN, {"s.csv": GRID, "stars.txt": "x 1 2\n"}, ["s.csv", "--stars", "stars.txt"],
     1, ["stars.txt", "number of stars"]),
    ("star file of no stars", SCAN, {"s.csv": GRID, "stars.txt": "0\n"}, ["s.csv", "--stars", "stars.txt"],
     1, ["stars.txt", "number of stars"]),
    ("star file missing", SCAN, {"s.csv": GRID}, ["s.csv", "--stars", "missing.txt"], 1,
     ["cannot read the star file", "missing.txt"]),
    ("separation empty", SEPARATION, {"sep.txt": ""}, ["sep.txt"], 1, ["no stars"]),
    ("separation one star", SEPARATION, {"sep.txt": "1 1 2 0.1\n", "true.txt": "1\n"},
     ["sep.txt", "--populations", "true.txt"], 0, "true \\ assigned  stream 1  total\n"),
    ("separation NaN and infinite positions", SEPARATION,
     {"sep.txt": "0 nan 1 2\n0 1 inf 2\n1 1 2 -inf\n0 1 2 0.1\n1 2 3 0.2\n"}, ["sep.txt"], 0,
     "note: left out of the picture 3 stars whose position is not finite or beyond 1e+100\n"),
    ("separation positions of 1e308", SEPARATION, {"sep.txt": "0 1e308 1 2\n1 -1e308 2 3\n1 1 2 0.1\n"},
     ["sep.txt"], 0, "note: left out of the picture 2 stars whose position is not finite or beyond 1e+100\n"),
    ("separation no position that can be drawn", SEPARATION, {"sep.txt": "0 1e308 1 2\n1 nan nan nan\n"},
     ["sep.txt"], 1, ["no star has a position that can be drawn"]),
    ("separation every star at one point", SEPARATION, {"sep.txt": "0 1 2 3\n0 1 2 3\n1 1 2 3\n"}, ["sep.txt"], 0,
     ""),
    ("separation positions beyond the double range", SEPARATION, {"sep.txt": "0 1e999 2 3\n1 1 2 3\n"},
     ["sep.txt"], 0, "note: left out of the picture 1 star whose position"),
    ("populations empty", SEPARATION, {"sep.txt": "0 1 2 3\n", "true.txt": ""},
     ["sep.txt", "--populations", "true.txt"], 1, ["true.txt holds 0 populations", "1 stars"]),
]


class HostilePlotInputs(TempDirTest, PictureAssertions):
    def test_each_input_gives_a_picture_or_one_line(self):
        for name, script, files, args, status, expected in CASES:
            with self.subTest(name):
                for f in os.listdir(self.dir):
                    os.remove(self.path(f))
                for f, text in files.items():
                    self.write(f, text)
                argv = [self.path(a) if a.endswith((".csv", ".jsonl", ".txt")) else a for a in args]
                run = self.run_script(script, argv + ["-o", self.path("out.png")])
                self.assertNotIn("Traceback", run.stderr)
                if status == 1:
                    self.assertOneLineError(run, 1, "%s:" % os.path.basename(script), *expected)
                    self.assertFalse(os.path.exists(self.path("out.png")))
                else:
                    self.assertEqual((run.returncode, run.stderr), (status, ""))
                    self.assertTrue(run.stdout.startswith(expected), run.stdout)
                    self.assertRealPng(self.path("out.png"))


if __name__ == "__main__":
    unittest.main()
