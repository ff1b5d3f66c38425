#!/usr/bin/python3
"""Executed instructions and conditional branches of the integer-only kernel
on the emulated processor without a floating-point unit, per kernel point.

    bench/arm_instruction_count.py [--streams N] [--convolve C] WORKER...

Runs each ARM worker (a build of scripts/test-arm.sh, or of any commit) on a
small workunit made from examples/ (N of its streams, default 2, and for N = 3
a third stream between the two; convolve C, default 120; 4 x 4 x 2 lines of
sight and 10 stars) under
qemu-arm -cpu pxa270 (whose /proc/cpuinfo is the host's: no VFP, so the
integer-only kernel), with qemu's translation-block log. The blocks of the
kernel's functions (symbols of prob_arm_novfp, its forms and its file's
arithmetic helpers, KERNEL below) are
counted: their instructions where they are translated, their conditional
branches (b<cond>) with them, and each execution adds its block's counts;
calls are the executions of prob_arm_novfp's entry block.
HALCYRA_ARM_SYSROOT (default build-arm-sysroot) has the worker's
libraries. qemu models no branch prediction, so the branches are a count,
not a cost.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# the kernel's functions and the helpers of its file a compiler may leave out of line
KERNEL = re.compile(r"prob_arm_novfp|probArmNovfp|[0-9](Portable|Arm)Arith|[0-9](arm[A-Z]\w*|mulFp|squareFp|addFp|"
                    r"addSameSignFp|alignSum|sameSignSum|mulHigh\w*|sqrtFp|sqrtBlock|reciprocalFp|reciprocalBlock|"
                    r"expNegFp|expNegBlock|expNegReduce\w*)[A-Z]")
COND = re.compile(r"^\s*b(eq|ne|cs|cc|hs|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)\s")


def workunit(directory, streams, convolve):
    lines = open(os.path.join(ROOT, "examples", "astronomy_parameters.txt")).read().splitlines()
    out, skip = [], 0
    for line in lines:
        if line.startswith("number_streams:"):
            line = "number_streams: %d, 6" % streams
        elif line.startswith("convolve:"):
            line = "convolve: %d" % convolve
        elif line.startswith("r[min,max,steps]:"):
            line = "r[min,max,steps]: 16, 22.5, 4"
        elif line.startswith("mu[min,max,steps]:"):
            line = "mu[min,max,steps]: 135, 235, 4"
        elif line.startswith("nu[min,max,steps]:"):
            line = "nu[min,max,steps]: -1.25, 1.25, 2"
        out.append(line)
    # keep the first `streams` stream blocks (each starts at stream_weight);
    # a third is the second's block with its own weight and parameters
    kept, count, block = [], 0, []
    for line in out:
        if line.startswith("stream_weight:"):
            count += 1
        if count == 2 and line.startswith(("stream_", "optimize_weight", "optimize_parameter[5]")):
            block.append(line)
        if count > streams and line.startswith(("stream_", "optimize_weight", "optimize_parameter[5]")):
            continue
        if line.startswith("convolve:") and streams == 3:
            for extra in block:
                if extra.startswith("stream_weight:"):
                    extra = "stream_weight: -1.5"
                elif extra.startswith("stream_parameters[5]:"):
                    extra = "stream_parameters[5]: 195, 18, 1.0, 0.4, 2.2"
                kept.append(extra)
        kept.append(line)
    open(os.path.join(directory, "astronomy_parameters.txt"), "w").write("\n".join(kept) + "\n")
    stars = open(os.path.join(ROOT, "examples", "stars.txt")).read().splitlines()
    open(os.path.join(directory, "stars.txt"), "w").write("10\n" + "\n".join(stars[1:11]) + "\n")


def count(worker, streams, convolve):
    directory = tempfile.mkdtemp(prefix="halcyra_arm_count_")
    try:
        workunit(directory, streams, convolve)
        log = os.path.join(directory, "qemu.log")
        sysroot = os.environ.get("HALCYRA_ARM_SYSROOT", os.path.join(ROOT, "build-arm-sysroot"))
        env = dict(os.environ, LD_LIBRARY_PATH="/usr/arm-linux-gnueabi/lib:" + sysroot +
                   "/usr/lib/arm-linux-gnueabi")
        subprocess.run(["qemu-arm", "-cpu", "pxa270", "-L", "/usr/arm-linux-gnueabi", "-d",
                        "in_asm,exec,nochain", "-D", log, os.path.abspath(worker), "-a",
                        "astronomy_parameters.txt", "-s", "stars.txt"],
                       cwd=directory, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        size, cond, kernel, entry = {}, {}, set(), None
        insns = branches = calls = 0
        cur, sym = None, ""
        execs = {}
        for line in open(log, errors="replace"):
            if line.startswith("Trace "):
                pc = int(re.search(r"/([0-9a-f]+)/", line).group(1), 16)
                if pc in kernel:
                    insns += size[pc]
                    branches += cond[pc]
                    execs[pc] = execs.get(pc, 0) + 1
                cur = None
                continue
            if line.startswith("IN:"):
                sym, cur = line[3:].strip(), None
                continue
            m = re.match(r"^0x([0-9a-f]+):\s+[0-9a-f]+\s+(.*)$", line)
            if m and KERNEL.search(sym):
                pc = int(m.group(1), 16)
                if cur is None:
                    cur = pc
                    size[cur] = cond[cur] = 0
                    kernel.add(cur)
                    if "prob_arm_novfp" in sym and (entry is None or cur < entry):
                        entry = cur
                size[cur] += 1
                cond[cur] += 1 if COND.match(m.group(2)) else 0
            elif not m:
                cur = None
        calls = execs.get(entry, 0)
        return insns, branches, calls
    finally:
        shutil.rmtree(directory)


def main(argv):
    streams, convolve = 2, 120
    while argv and argv[0].startswith("--"):
        if argv[0] == "--streams":
            streams = int(argv[1])
        elif argv[0] == "--convolve":
            convolve = int(argv[1])
        else:
            sys.exit(__doc__)
        argv = argv[2:]
    if not argv or not 1 <= streams <= 3:
        sys.exit(__doc__)
    for worker in argv:
        insns, branches, calls = count(worker, streams, convolve)
        if calls == 0:
            sys.exit("%s: no call of the integer-only kernel was seen" % worker)
        points = calls * convolve
        print("%s: %d streams, %d calls: %.0f instructions and %.1f conditional branches a point"
              % (worker, streams, calls, insns / points, branches / points))


if __name__ == "__main__":
    main(sys.argv[1:])
