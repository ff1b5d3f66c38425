"""The worker run by hand at a terminal (a pseudo-terminal here): the line
that says where the messages and the result block go, the run's status in
one line at the end, and the progress line on a terminal standard output,
cleared before any other output. Without a terminal, and under a client,
nothing of this is written: what the run prints is what it prints in a
pipe."""

import fcntl
import os
import re
import shutil
import struct
import subprocess
import termios
import threading
import unittest

from tool_test_support import DATA_DIR, TempDirTest, built, result_block

PROGRAM = "halcyra_separation"
ARGS = ["-a", "params.txt", "-s", "stars.txt", "-o", "separation.txt", "-e", "3", "-c"]


class Run:
    """One run of the worker in cwd, each of standard output and standard
    error either on one pseudo-terminal (120 columns) or in a file of its
    own; started at once, collected by finish()."""

    def __init__(self, worker, args, cwd, stdout_tty, stderr_tty):
        self.cwd = cwd
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 120, 0, 0))
        self.files = {}
        streams = {}
        for name, tty in (("stdout", stdout_tty), ("stderr", stderr_tty)):
            if tty:
                streams[name] = slave
            else:
                self.files[name] = open(os.path.join(cwd, name + ".file"), "wb")
                streams[name] = self.files[name]
        self.proc = subprocess.Popen([worker] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=streams["stdout"], stderr=streams["stderr"])
        os.close(slave)
        self.master = master
        self.raw = bytearray()
        self.reader = threading.Thread(target=self._read)
        self.reader.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:  # EIO once the last writer closed its side
                break
            if not data:
                break
            self.raw += data

    def finish(self):
        self.status = self.proc.wait(timeout=300)
        self.reader.join(timeout=60)
        os.close(self.master)
        for f in self.files.values():
            f.close()
        # The terminal turns each line end into "\r\n".
        self.terminal = self.raw.decode().replace("\r\n", "\n")
        self.file = {}
        for name in self.files:
            with open(os.path.join(self.cwd, name + ".file")) as f:
                self.file[name] = f.read()
        return self


def screen(text):
    """The lines a terminal shows for text: a carriage return goes back to
    the first column, later characters overwrite earlier ones; trailing
    blanks dropped."""
    lines = []
    for raw in text.split("\n"):
        cells, col = [], 0
        for ch in raw:
            if ch == "\r":
                col = 0
                continue
            if col < len(cells):
                cells[col] = ch
            else:
                cells.append(ch)
            col += 1
        lines.append("".join(cells).rstrip())
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def masked(lines):
    """The notices' time stamps replaced."""
    return [re.sub(r"^\d\d:\d\d:\d\d: ", "HH:MM:SS: ", line) for line in lines]


class WorkerAtATerminal(TempDirTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.worker = built("HALCYRA_SEPARATION_BIN")

    def folder(self, name, stderr_txt=None):
        """A run's working folder with the tiny workunit (its real path, as
        the worker names it)."""
        cwd = os.path.realpath(self.path(name))
        os.mkdir(cwd)
        shutil.copy(os.path.join(DATA_DIR, "tiny_one_stream_params.txt"), os.path.join(cwd, "params.txt"))
        shutil.copy(os.path.join(DATA_DIR, "tiny_one_stream_stars.txt"), os.path.join(cwd, "stars.txt"))
        if stderr_txt is not None:
            with open(os.path.join(cwd, "stderr.txt"), "w") as f:
                f.write(stderr_txt)
        return cwd

    def start_note(self, cwd):
        return ("%s: messages and the result block go to stderr.txt in %s"
                " (run with --debug-boinc to keep them on the terminal)" % (PROGRAM, cwd))

    def stderr_txt(self, cwd):
        with open(os.path.join(cwd, "stderr.txt")) as f:
            return f.read()

    def test_runs_at_a_terminal_and_in_pipes(self):
        # Every run at the same time: each spends two seconds in the host's finish.
        pipe_cwd = self.folder("pipe")
        pipe = subprocess.Popen([self.worker] + ARGS, cwd=pipe_cwd, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        runs = {
            "both": Run(self.worker, ARGS, self.folder("both"), True, True),
            "stdout": Run(self.worker, ARGS, self.folder("stdout"), True, False),
            "stderr": Run(self.worker, ARGS, self.folder("stderr"), False, True),
            "debug": Run(self.worker, ["--debug-boinc"] + ARGS, self.folder("debug"), True, True),
            "missing": Run(self.worker, ["-a", "nosuch.txt", "-s", "stars.txt"],
                           self.folder("missing", "one\ntwo\nthree\n"), True, True),
        }
        pipe_out, pipe_err = pipe.communicate(timeout=300)
        for run in runs.values():
            run.finish()

        # In pipes: nothing on standard error (it went to stderr.txt), no
        # progress and no note on standard output.
        self.assertEqual(pipe.returncode, 0)
        self.assertEqual(pipe_err, "")
        self.assertNotIn("\r", pipe_out)
        self.assertNotIn(PROGRAM + ":", pipe_out)
        self.assertIn("Transformation matrix:", pipe_out)
        self.assertIn("Removing checkpoint file", pipe_out)
        expected_out = masked(pipe_out.splitlines())
        pipe_block = result_block(self.stderr_txt(pipe_cwd))
        self.assertEqual(len(pipe_block), 5)

        with self.subTest("both streams at the terminal"):
            run = runs["both"]
            self.assertEqual(run.status, 0, run.terminal)
            lines = screen(run.terminal)
            self.assertEqual(lines[0], self.start_note(run.cwd))
            self.assertEqual(masked(lines[1:-1]), expected_out)
            err = self.stderr_txt(run.cwd)
            block_line = err.splitlines().index(pipe_block[0]) + 1
            self.assertEqual(lines[-1], "%s: finished; the result block is in %s/stderr.txt from line %d"
                             % (PROGRAM, run.cwd, block_line))
            # The integral's first report is always drawn, then cleared.
            self.assertIn("\rIntegral: cut 1 of 2, 0.0%\r", run.terminal)
            self.assertEqual(result_block(err), pipe_block)
            self.assertNotIn("\r", err)
            self.assertNotIn(PROGRAM + ":", err)

        with self.subTest("standard output at the terminal, standard error in a file"):
            run = runs["stdout"]
            self.assertEqual(run.status, 0, run.terminal)
            self.assertEqual(run.file["stderr"], "")
            self.assertEqual(masked(screen(run.terminal)), expected_out)
            self.assertIn("\rIntegral: cut 1 of 2, 0.0%\r", run.terminal)

        with self.subTest("standard error at the terminal, standard output in a file"):
            run = runs["stderr"]
            self.assertEqual(run.status, 0, run.terminal)
            self.assertEqual(masked(run.file["stdout"].splitlines()), expected_out)
            self.assertEqual(masked(run.file["stdout"].splitlines(True)), masked(pipe_out.splitlines(True)))
            block_line = self.stderr_txt(run.cwd).splitlines().index(pipe_block[0]) + 1
            self.assertEqual(screen(run.terminal), [
                self.start_note(run.cwd),
                "%s: finished; the result block is in %s/stderr.txt from line %d" % (PROGRAM, run.cwd, block_line)])

        with self.subTest("--debug-boinc keeps everything on the terminal"):
            run = runs["debug"]
            self.assertEqual(run.status, 0, run.terminal)
            self.assertFalse(os.path.exists(os.path.join(run.cwd, "stderr.txt")))
            lines = screen(run.terminal)
            self.assertFalse([l for l in lines if l.startswith(PROGRAM + ":")], run.terminal)
            # Messages begin at the first column, whole, as the block does.
            for line in pipe_block + ["Running likelihood with 60 stars"]:
                self.assertIn(line, lines)
            self.assertTrue([l for l in lines if re.fullmatch(r"Integral 1 time = [0-9.]+ s", l)], run.terminal)

        with self.subTest("a parameters file that is not there"):
            run = runs["missing"]
            self.assertEqual(run.status, 1, run.terminal)
            self.assertEqual(screen(run.terminal), [
                self.start_note(run.cwd),
                "%s: failed with status 1: Opening Lua script 'nosuch.txt' (2): No such file or directory"
                " (all messages in %s/stderr.txt from line 4)" % (PROGRAM, run.cwd)])
            # The run's messages begin on line 4, after the earlier runs' three.
            err = self.stderr_txt(run.cwd).splitlines()
            self.assertEqual(err[:3], ["one", "two", "three"])
            self.assertIn("Can't open init data file - running in standalone mode", err[3])

    def test_nothing_new_under_a_client(self):
        """A client's task (the library attaches to the client's shared
        memory: an init_data.xml naming a mapped file and a live client,
        this test) writes no note even with standard error at a terminal."""
        cwd = self.folder("slot")
        with open(os.path.join(cwd, "init_data.xml"), "w") as f:
            f.write("<app_init_data>\n<shm_key>-1</shm_key>\n<client_pid>%d</client_pid>\n"
                    "</app_init_data>\n" % os.getpid())
        with open(os.path.join(cwd, "boinc_mmap_file"), "wb") as f:
            f.write(b"\0" * 8192)
        run = Run(self.worker, ["-a", "params.txt", "-s", "stars.txt"], cwd, False, True).finish()
        self.assertEqual(run.status, 0, run.terminal)
        self.assertEqual(run.terminal, "")
        self.assertEqual(run.file["stdout"], "")
        err = self.stderr_txt(cwd)
        self.assertNotIn("standalone", err)
        self.assertEqual(len(result_block(err)), 5, err)


class WorkerInAFolderItCannotWrite(TempDirTest):
    """The installed examples' folder, say: the library cannot open
    stderr.txt there. At a terminal the worker also says that the folder
    must be writable and how to copy the example out; in a pipe only the
    library's line."""

    def test_the_folder_and_the_way_out_are_named(self):
        setpriv = shutil.which("setpriv")
        if os.geteuid() != 0 or not setpriv:
            self.skipTest("needs root and setpriv to run as a user who cannot write the folder")
        worker = built("HALCYRA_SEPARATION_BIN")
        cwd = self.dir  # root's, mode 0700: nobody can neither write nor read it
        as_nobody = [setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", worker]
        run = Run(as_nobody[0], as_nobody[1:] + ["-a", "params.txt", "-s", "stars.txt"], cwd, False, True).finish()
        self.assertNotEqual(run.status, 0)
        lines = screen(run.terminal)
        self.assertEqual(lines[0], "Failed to init BOINC: error -108 (fopen() failed), system error: Permission denied")
        self.assertEqual(lines[1], "%s: the folder %s cannot be written, and the worker writes stderr.txt, its "
                         "checkpoint and its lock file where it runs: run it in a folder of your own, for instance"
                         % (PROGRAM, cwd))
        self.assertEqual(lines[2], "    mkdir -p ~/halcyra-run && cp '%s'/* ~/halcyra-run/ && cd ~/halcyra-run" % cwd)
        piped = subprocess.run(as_nobody + ["-a", "params.txt", "-s", "stars.txt"], cwd=cwd,
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(piped.stderr, "Failed to init BOINC: error -108 (fopen() failed), system error: "
                         "Permission denied\n")


class ScanAtANarrowTerminal(TempDirTest):
    """The scan's progress line on a 60-column terminal, with points that
    take a second or two each (the example on the integer-only kernel)."""

    def test_the_line_fits_and_moves_within_each_point(self):
        scan = os.path.join(built("HALCYRA_BUILD_DIR"), "tools", "scan", "halcyra_scan")
        examples = os.path.join(DATA_DIR, "..", "..", "examples")
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 60, 0, 0))
        proc = subprocess.Popen([scan, "-a", os.path.join(examples, "astronomy_parameters.txt"),
                                 "-s", os.path.join(examples, "stars.txt"), "--vary", "1=0.6:0.61:2",
                                 "--kernel", "novfp", "-j", "1", "-o", self.path("scan.csv")],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        raw = bytearray()
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO once the last writer closed its side
                break
            if not data:
                break
            raw += data
        os.close(master)
        self.assertEqual(proc.wait(timeout=300), 0, raw)
        drawn = [d.replace("\x1b[K", "") for d in re.split(r"[\r\n]", raw.decode())]
        drawn = [d for d in drawn if d]
        self.assertTrue(drawn, raw)
        for d in drawn:
            self.assertLessEqual(len(d), 59, d)
        # A share of the first point, and of the second, before each ended.
        self.assertTrue(any(re.search(r"\] 0\.[1-9]/2 points", d) for d in drawn), drawn)
        self.assertTrue(any(re.search(r"\] 1\.[1-9]/2 points", d) for d in drawn), drawn)
        self.assertRegex(drawn[-1], r"^\[#+\] 2/2 points, ")


if __name__ == "__main__":
    unittest.main()
