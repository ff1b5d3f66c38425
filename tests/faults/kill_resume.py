#!/usr/bin/env python3
"""Kill-and-resume: runs a workunit uninterrupted once, then again in another
directory where it is killed with SIGKILL at moments drawn from a seeded
generator and restarted in the same directory each time, and checks that the
final result block equals the uninterrupted one.

Every resume folds the compensation of the Kahan sums into the sums (the
checkpoint stores both, and the reader folds its zero pending sums in), so a
resumed run may differ from an uninterrupted one in the last bits of its
integrals: by at most one rounding of the running sum per resume. The
likelihoods are means of logarithms of ratios to those integrals, so they move
by the same relative amount. The comparison allows a relative difference of
1e-12 per value, far below any change that lost or repeated work would cause
(one grid cell of the example is more than 1e-6 of an integral).

Usage: kill_resume.py APP PARAMS STARS [--kills N] [--seed S] [--workdir DIR]
Prints one line per kill and a summary; exits 0 when the blocks agree.
"""
import argparse
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

TAGS = ["background_integral", "stream_integral", "background_likelihood",
        "stream_only_likelihood", "search_likelihood"]


def last_result_block(stderr_text):
    """The values of the last complete result block, tag by tag."""
    blocks = []
    current = {}
    for line in stderr_text.splitlines():
        m = re.match(r"<(\w+)>(.*)</\1>", line.strip())
        if not m or m.group(1) not in TAGS:
            continue
        if m.group(1) == TAGS[0]:
            current = {}
        current[m.group(1)] = [float(v) for v in m.group(2).split()]
        if m.group(1) == TAGS[-1] and len(current) == len(TAGS):
            blocks.append(current)
    return blocks[-1] if blocks else None


def prepare(directory, params, stars, checkpoint_period):
    os.makedirs(directory, exist_ok=True)
    shutil.copy(params, os.path.join(directory, "astronomy_parameters.txt"))
    shutil.copy(stars, os.path.join(directory, "stars.txt"))
    if checkpoint_period:
        with open(os.path.join(directory, "init_data.xml"), "w") as f:
            f.write("<app_init_data>\n<checkpoint_period>%d</checkpoint_period>\n"
                    "</app_init_data>\n" % checkpoint_period)


def start(app, directory):
    return subprocess.Popen([app, "-a", "astronomy_parameters.txt", "-s", "stars.txt"],
                            cwd=directory, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def stderr_of(directory):
    with open(os.path.join(directory, "stderr.txt")) as f:
        return f.read()


def stderr_text(directory):
    try:
        return stderr_of(directory)
    except FileNotFoundError:
        return ""


def checkpoint_phase(directory):
    """Where the last checkpoint stands: its cut and grid row."""
    try:
        with open(os.path.join(directory, "separation_checkpoint"), "rb") as f:
            head = f.read(50)
    except FileNotFoundError:
        return "before the first checkpoint"
    if len(head) < 50:
        return "unreadable checkpoint"
    cut, nu, mu = struct.unpack("<III", head[38:50])
    if nu == 0 and mu == 0:
        return "at the start of cut %d (or after the integrals)" % cut
    return "in cut %d" % cut


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("app")
    ap.add_argument("params")
    ap.add_argument("stars")
    ap.add_argument("--kills", type=int, default=10)
    ap.add_argument("--seed", type=int, default=20261222)
    ap.add_argument("--workdir")
    args = ap.parse_args()
    args.app, args.params, args.stars = (os.path.abspath(p) for p in (args.app, args.params, args.stars))

    work = args.workdir or tempfile.mkdtemp(prefix="halcyra_kill_")
    if os.path.exists(work):
        shutil.rmtree(work)
    plain, killed = os.path.join(work, "plain"), os.path.join(work, "killed")

    prepare(plain, args.params, args.stars, 0)
    t0 = time.monotonic()
    status = start(args.app, plain).wait()
    duration = time.monotonic() - t0
    reference = last_result_block(stderr_of(plain))
    if status != 0 or reference is None:
        print("uninterrupted run failed with status %d" % status)
        return 1
    print("uninterrupted run: %.1f s (including the 2 s finish)" % duration)

    rng = random.Random(args.seed)
    prepare(killed, args.params, args.stars, 1)
    kills = 0
    starts = 0
    phases = {}
    # Lives from a fraction of a second (killed before their first
    # checkpoint) to a few seconds (the library asks every second), so that
    # the kills spread over the cuts, the final checkpoint, the likelihood,
    # the result block and the finish.
    longest = 1.0 + 2.0 * duration / args.kills
    while kills < args.kills:
        delay = 0.2 + rng.random() * longest
        blocks_before = stderr_text(killed).count("</search_likelihood>")
        p = start(args.app, killed)
        starts += 1
        try:
            p.wait(timeout=delay)
            print("start %d ended by itself before %.2f s (status %d)" % (starts, delay, p.returncode))
            if p.returncode != 0:
                print("a resumed run failed")
                return 1
        except subprocess.TimeoutExpired:
            p.send_signal(signal.SIGKILL)
            p.wait()
            kills += 1
            printed = stderr_text(killed).count("</search_likelihood>") > blocks_before
            phase = "after the result block" if printed else checkpoint_phase(killed)
            phases[phase] = phases.get(phase, 0) + 1
            print("kill %d at %.2f s into start %d: %s" % (kills, delay, starts, phase))

    p = start(args.app, killed)
    status = p.wait()
    resumed = last_result_block(stderr_of(killed))
    if status != 0 or resumed is None:
        print("final resumed run failed with status %d" % status)
        return 1

    worst = 0.0
    ok = True
    for tag in TAGS:
        for a, b in zip(reference[tag], resumed[tag]):
            rel = abs(a - b) / max(abs(a), 1e-300)
            worst = max(worst, rel)
            if not rel <= 1e-12:
                print("%s differs: %.15f vs %.15f (relative %.3g)" % (tag, a, b, rel))
                ok = False
    for phase in sorted(phases):
        print("  %3d kills %s" % (phases[phase], phase))
    print("%d kills, %d starts, largest relative difference %.3g" % (kills, starts + 1, worst))
    if not args.workdir:
        shutil.rmtree(work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
