"""halcyra_scan and halcyra_fit under mpirun (Debian's OpenMPI), four ranks
on this machine: the same bytes as one machine, one message for a bad
argument, and a rank that dies ends the run with the points not done named
and the rows already written kept.

Needs HALCYRA_SCAN_BIN, HALCYRA_FIT_BIN and mpirun; run through CTest only
where the tools were built with MPI.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from tool_test_support import DATA_DIR, built

PARAMS = os.path.join(DATA_DIR, "tools", "fit_model_params.txt")
STARS = os.path.join(DATA_DIR, "tools", "fit_model_stars.txt")


def mpirun(ranks):
    launcher = shutil.which("mpirun")
    if not launcher:
        raise unittest.SkipTest("mpirun is not installed (Debian's openmpi-bin)")
    cmd = [launcher, "--oversubscribe", "-np", str(ranks)]
    if os.geteuid() == 0:
        cmd.insert(1, "--allow-run-as-root")
    return cmd


def rank_pid(program, rank):
    """The process id of the given rank of program, from the launcher's
    variables in its environment."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")
            if argv[0].decode() != program:
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        except OSError:
            continue
        if env.get(b"OMPI_COMM_WORLD_RANK") == str(rank).encode():
            return int(pid)
    return None


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=300, **kw)


class UnderMpirun(unittest.TestCase):

    def setUp(self):
        self.scan = built("HALCYRA_SCAN_BIN")
        self.fit = built("HALCYRA_FIT_BIN")

    def test_scan_rows_are_the_bytes_of_one_machine(self):
        args = ["-a", PARAMS, "-s", STARS, "--vary", "q=0.5:0.9:8", "--vary", "r_1=18:22:5"]
        # The same command line (it is recorded in the first lines); under
        # mpirun each rank evaluates one point at a time whatever -j says.
        args += ["-j", "1"]
        one = run([self.scan] + args)
        self.assertEqual(one.returncode, 0, one.stderr)
        four = run(mpirun(4) + [self.scan] + args)
        self.assertEqual(four.returncode, 0, four.stderr)
        self.assertEqual(four.stdout, one.stdout)
        self.assertEqual(len([l for l in one.stdout.splitlines() if not l.startswith("#")]), 41)
        self.assertIn("# command: %s -a %s" % (self.scan, PARAMS), one.stdout)
        json_one = run([self.scan] + args + ["--format", "json"])
        json_four = run(mpirun(4) + [self.scan] + args + ["--format", "json"])
        self.assertEqual(json_four.stdout, json_one.stdout)

    def test_fit_starts_over_ranks_give_the_bytes_of_one_machine(self):
        args = ["-a", PARAMS, "-s", STARS, "--fix", "r0,mu_1,theta_1,phi_1,sigma_1",
                "--lower", "0.4,0,-3,0,15,0,0,0", "--upper", "1,20,0,360,25,3,3,5",
                "-j", "4", "--max-evals", "40", "--no-errors"]
        # The same command line in two folders (it is recorded in the first
        # lines of the result and the trace).
        d1, d2 = self.tmp(), self.tmp()
        one = run([self.fit] + args + ["--trace", "trace.csv"], cwd=d1)
        self.assertEqual(one.returncode, 0, one.stderr)
        four = run(mpirun(4) + [self.fit] + args + ["--trace", "trace.csv"], cwd=d2)
        self.assertEqual(four.returncode, 0, four.stderr)
        self.assertEqual(four.stdout, one.stdout)
        self.assertIn("# best start: ", one.stdout)
        with open(os.path.join(d1, "trace.csv")) as a, open(os.path.join(d2, "trace.csv")) as b:
            self.assertEqual(b.read(), a.read())

    def test_a_bad_argument_is_said_once(self):
        r = run(mpirun(4) + [self.scan, "-a", PARAMS, "-s", STARS, "--vary", "rho=0:1:3"])
        self.assertNotEqual(r.returncode, 0)
        said = [l for l in r.stderr.splitlines() if l.startswith("halcyra_scan:")]
        self.assertEqual(len(said), 1, r.stderr)
        self.assertIn("'rho' is no component of the fit vector", said[0])

    def test_a_rank_that_dies_names_the_points_not_done(self):
        d = self.tmp()
        out = os.path.join(d, "rows.csv")
        args = ["-a", PARAMS, "-s", STARS, "--vary", "q=0.5:0.9:40", "--vary", "r0=6:14:25", "-o", out]
        p = subprocess.Popen(mpirun(4) + [self.scan] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, start_new_session=True)
        # Kill rank 2 once rows are being written.
        victim = None
        deadline = time.time() + 60
        while time.time() < deadline and victim is None:
            time.sleep(0.2)
            if os.path.exists(out) and os.path.getsize(out) > 2000:
                victim = rank_pid(self.scan, 2)
        self.assertIsNotNone(victim, "no rank 2 to stop")
        os.kill(victim, signal.SIGKILL)
        _, err = p.communicate(timeout=120)
        self.assertNotEqual(p.returncode, 0)
        m = re.search(r"halcyra_scan: the run was stopped \(a rank ended, or the run was killed\): the rows of "
                      r"points 0 to (\d+) are written; points (\d+) to 999 are not done", err)
        self.assertIsNotNone(m, err)
        self.assertEqual(int(m.group(2)), int(m.group(1)) + 1)
        with open(out) as f:
            rows = [l for l in f.read().splitlines() if not l.startswith("#")]
        # The header, then every row up to the last one named written, whole.
        self.assertEqual(len(rows), int(m.group(2)) + 1)
        self.assertTrue(rows[-1].endswith(",ok"), rows[-1])
        full = [l for l in run([self.scan] + args[:-2] + ["-j", "8"]).stdout.splitlines() if not l.startswith("#")]
        self.assertEqual(rows, full[:len(rows)])

    def tmp(self):
        d = tempfile.TemporaryDirectory(prefix="halcyra-mpi-")
        self.addCleanup(d.cleanup)
        return d.name


if __name__ == "__main__":
    unittest.main()
