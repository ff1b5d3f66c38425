#!/bin/sh
# Runs every benchmark and prints the table of the performance goals as
# ratios, each formed within one run of one program:
#   - the IntFp engine against the math library (bench_intfp, ENGINE_ROUNDS
#     short runs: each engine benchmark runs right before its math library
#     one, so that a change of the machine's load meets both; the
#     row gives the ratio of the two medians over the rounds and, in
#     brackets, the smallest and largest ratio within one round);
#   - the portable kernels against a straight-line loop with the same engine
#     calls, and against their form at the reference commit
#     (bench_probabilities);
#   - the integer-only kernel against its frozen form of 89e9c29, and each
#     of its forms against the portable one, on the synthetic rows and on
#     rows of the example workunit, the VFP kernels in their blocks
#     against the lanes they run in and the portable fast kernel point by
#     point against its lanes (bench_arm_kernels, KERNEL_ROUNDS
#     repetitions interleaved at random: the ratio of the medians and, in
#     brackets, the smallest and largest ratio within one repetition);
#   - the example workunit (integration and likelihood, as the worker reports
#     them) against the worker of the reference commit, built beside this
#     one in a temporary git worktree, the two run alternately;
#   - where the ARM cross build exists (scripts/test-arm.sh) and qemu-arm
#     can run it: the integer-only kernel against the software floating-point
#     slow kernel on the emulated processor without a floating-point unit.
#
#   scripts/bench-table.sh
#   ENGINE_ONLY=1 scripts/bench-table.sh   (the engine's rows alone)
#
# BUILD_DIR (default build), REFERENCE (the reference worker's commit,
# default e0a1503), RUNS (example workunit runs per worker, default 5),
# ENGINE_ROUNDS (runs of bench_intfp, default 11), KERNEL_ROUNDS (default 5),
# ARM_BUILD_DIR (default build-arm) and JOBS (default 4) can be set.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
REFERENCE=${REFERENCE:-e0a1503}
RUNS=${RUNS:-5}
KERNEL_ROUNDS=${KERNEL_ROUNDS:-5}
ENGINE_ROUNDS=${ENGINE_ROUNDS:-11}
ENGINE_ONLY=${ENGINE_ONLY:-0}
ARM_BUILD_DIR=${ARM_BUILD_DIR:-$ROOT/build-arm}
JOBS=${JOBS:-4}

JOBS="$JOBS" BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh" >/dev/null

OUT=$(mktemp -d /tmp/halcyra_bench_table_XXXXXX)
REF_SRC="$OUT/reference-src"
cleanup() {
    git -C "$ROOT" worktree remove --force "$REF_SRC" >/dev/null 2>&1 || true
    rm -rf "$OUT"
}
trap cleanup EXIT INT TERM

# The engine's rows: short rounds, each a whole run of bench_intfp, in
# which each engine benchmark and its math library one follow each other.
i=0
while [ "$i" -lt "$ENGINE_ROUNDS" ]; do
    "$BUILD_DIR/bench/bench_intfp" --benchmark_format=json --benchmark_min_time=0.2 >"$OUT/bench_intfp.$i.json"
    i=$((i + 1))
done

# The other rows.
if [ "$ENGINE_ONLY" = 0 ]; then
    "$BUILD_DIR/bench/bench_probabilities" --benchmark_format=json --benchmark_min_time=0.5 \
        >"$OUT/bench_probabilities.json"
    "$BUILD_DIR/bench/bench_arm_kernels" --benchmark_format=json --benchmark_min_time=0.2 \
        --benchmark_repetitions="$KERNEL_ROUNDS" --benchmark_enable_random_interleaving=true \
        >"$OUT/bench_arm_kernels.json"

    # The reference worker, from a worktree of the reference commit.
    git -C "$ROOT" worktree add --detach "$REF_SRC" "$REFERENCE" >/dev/null 2>&1
    cmake -S "$REF_SRC" -B "$OUT/reference-build" -DCMAKE_BUILD_TYPE=Release \
          -DHALCYRA_BUILD_TESTS=OFF -DHALCYRA_BUILD_BENCH=OFF >/dev/null
    cmake --build "$OUT/reference-build" -j "$JOBS" --target halcyra_separation >/dev/null

    # run WORKER NAME: the example workunit in a fresh directory; appends the
    # reported integration and likelihood seconds to $OUT/NAME.times.
    run() {
        dir="$OUT/run-$2"
        rm -rf "$dir"
        mkdir -p "$dir"
        cp "$ROOT/examples/astronomy_parameters.txt" "$ROOT/examples/stars.txt" "$dir/"
        (cd "$dir" && "$1" -a astronomy_parameters.txt -s stars.txt >/dev/null 2>&1)
        sed -n -e 's/^Integral [0-9]* time = \([0-9.]*\) s$/\1/p' -e 's/^Likelihood time = \([0-9.]*\) s$/\1/p' \
            "$dir/stderr.txt" | awk '{ s += $1 } END { printf "%.4f\n", s }' >>"$OUT/$2.times"
    }
    i=0
    while [ "$i" -lt "$RUNS" ]; do
        run "$BUILD_DIR/halcyra_separation" current
        run "$OUT/reference-build/halcyra_separation" reference
        i=$((i + 1))
    done

fi

ARM_TABLE=""
# The ARM cross build is brought up to date first: an old timing program
# would print an earlier tree's figures.
if [ "$ENGINE_ONLY" = 0 ] && [ -f "$ARM_BUILD_DIR/CMakeCache.txt" ]; then
    if ! cmake -S "$ROOT" -B "$ARM_BUILD_DIR" -DHALCYRA_BUILD_BENCH=ON >/dev/null ||
        ! cmake --build "$ARM_BUILD_DIR" -j "$JOBS" --target arm_kernel_timing >/dev/null; then
        echo "bench-table: the ARM cross build in $ARM_BUILD_DIR failed; no emulated ARM rows" >&2
        rm -f "$ARM_BUILD_DIR/bench/arm_kernel_timing"
    fi
fi
if [ "$ENGINE_ONLY" = 0 ] && [ -x "$ARM_BUILD_DIR/bench/arm_kernel_timing" ] && command -v qemu-arm >/dev/null 2>&1; then
    if "$ROOT/scripts/arm-emulate.sh" pxa270 "$ROOT/tests/data/cpuinfo/pxa270.txt" \
        "$ARM_BUILD_DIR/bench/arm_kernel_timing" >"$OUT/arm.txt" 2>&1; then
        ARM_TABLE="$OUT/arm.txt"
    fi
fi

/usr/bin/python3 - "$OUT" "$REFERENCE" "$ARM_TABLE" "$ENGINE_ROUNDS" "$ENGINE_ONLY" <<'EOF'
import json, statistics, sys
out, ref, arm, rounds, engine_only = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] != "0"
frozen = "89e9c29"

def times(name):
    with open(f"{out}/{name}.json") as f:
        return {b["name"]: b["real_time"] for b in json.load(f)["benchmarks"]}

rows = []
def row(goal, figure, ratio, target):
    rows.append((goal, figure, f"{ratio:.2f}", target))

# The engine against the math library: the ratio of the medians over the
# rounds, and the smallest and largest ratio within one round.
e = [times(f"bench_intfp.{i}") for i in range(rounds)]
engine_ns = {}
def engine_row(goal, fp, lib, target):
    num = [r[fp] for r in e]
    den = [r[lib] for r in e]
    within = [a / b for a, b in zip(num, den)]
    ratio = statistics.median(num) / statistics.median(den)
    rows.append((goal, "engine vs libm", f"{ratio:.2f} ({min(within):.2f}-{max(within):.2f})", target))
    engine_ns[fp] = (statistics.median(num), statistics.median(den))
engine_row("fpExp / std::exp, -745...710", "BM_fpExp", "BM_stdExp", "<= 1.3")
engine_row("fpExp / std::exp, -20...0, throughput", "BM_fpExpWeights", "BM_stdExpWeights", "<= 1.2")
engine_row("fpExp / std::exp, -20...0, latency", "BM_fpExpWeightsLatency", "BM_stdExpWeightsLatency", "<= 1.2")
engine_row("fpExp10 / pow(10, x)", "BM_fpExp10", "BM_stdPow10", "<= 1.0")
engine_row("fpLog / std::log, throughput", "BM_fpLog", "BM_stdLog", "<= 2.0")
engine_row("fpLog / std::log, latency", "BM_fpLogLatency", "BM_stdLogLatency", "<= 2.0")
engine_row("fpLog10 / std::log10", "BM_fpLog10", "BM_stdLog10", "<= 3")

def table():
    w = max(len(r[0]) for r in rows)
    rw = max(len(r[2]) for r in rows)
    print(f"{'goal':<{w}}  {'ratio':>{rw}}  target  comparison")
    for goal, figure, ratio, target in rows:
        print(f"{goal:<{w}}  {ratio:>{rw}}  {target:<6}  {figure}")
    print(f"engine rows: the ratio of the medians over {rounds} rounds of bench_intfp, in brackets the")
    print("smallest and largest ratio within a round; ns a call (engine / libm): " +
          ", ".join(f"{k[3:]} {a:.2f} / {b:.2f}" for k, (a, b) in engine_ns.items()))
    print("throughput: independent calls; latency: each call's argument waits for the last result")

if engine_only:
    table()
    sys.exit(0)

p = times("bench_probabilities")
for n in (1, 2, 3):
    row(f"probabilities_fast_hprob / straight-line loop, {n} streams", "kernel vs loop",
        p[f"BM_probabilities_fast_hprob/{n}"] / p[f"BM_straight_line_fast/{n}"], "<= 1.15")
for n in (1, 2, 3):
    row(f"probabilities_fast_hprob@{frozen} / now, {n} streams", "reference vs new",
        p[f"BM_probabilities_fast_hprob_89e9c29/{n}"] / p[f"BM_probabilities_fast_hprob/{n}"],
        ">= 1.5" if n == 2 else "-")
for n in (1, 2, 3):
    row(f"probabilities_slow_hprob@{frozen} / now, {n} streams", "reference vs new",
        p[f"BM_probabilities_slow_hprob_89e9c29/{n}"] / p[f"BM_probabilities_slow_hprob/{n}"], "-")

# The kernel rows: every repetition of every benchmark, the ratio of the
# medians and the spread of the ratio within a repetition.
with open(f"{out}/bench_arm_kernels.json") as f:
    reps = {}
    for b in json.load(f)["benchmarks"]:
        if b.get("run_type") == "iteration" and not b.get("error_occurred"):
            reps.setdefault(b["run_name"], []).append(b["real_time"])
def kernel_row(goal, num, den, target):
    if num not in reps or den not in reps:
        return
    within = [x / y for x, y in zip(reps[num], reps[den])]
    ratio = statistics.median(reps[num]) / statistics.median(reps[den])
    rows.append((goal, "kernel vs kernel", f"{ratio:.2f} ({min(within):.2f}-{max(within):.2f})", target))
for rows_name, suffix, streams in (("synthetic", "", (1, 2, 3)), ("example", "_example", (1, 2))):
    for n in streams:
        kernel_row(f"prob_arm_novfp@{frozen} / now, {rows_name} rows, {n} streams",
                   f"BM_prob_arm_novfp_89e9c29{suffix}/{n}", f"BM_prob_arm_novfp{suffix}/{n}", ">= 1.25")
    for n in streams:
        kernel_row(f"probabilities_fast_hprob one by one / lanes, {rows_name} rows, {n} streams",
                   f"BM_probabilities_fast_hprob_one_by_one{suffix}/{n}", f"BM_probabilities_fast_hprob{suffix}/{n}",
                   "-")
    for kernel in ("vfp", "vfpv3"):
        for n in streams:
            kernel_row(f"prob_arm_{kernel} blocks / lanes, {rows_name} rows, {n} streams",
                       f"BM_prob_arm_{kernel}_blocks{suffix}/{n}", f"BM_prob_arm_{kernel}{suffix}/{n}", ">= 1.5")
    for form in ("avx2", "avx512"):
        for n in streams:
            kernel_row(f"prob_arm_novfp portable / {form}, {rows_name} rows, {n} streams",
                       f"BM_prob_arm_novfp_portable{suffix}/{n}", f"BM_prob_arm_novfp_{form}{suffix}/{n}", "-")

def secs(name):
    with open(f"{out}/{name}.times") as f:
        return [float(l) for l in f if l.strip()]
cur, old = secs("current"), secs("reference")
within = [o / c for o, c in zip(old, cur)]
rows.append((f"example workunit, worker@{ref} / now", "reference vs new (integration + likelihood)",
             f"{statistics.median(old) / statistics.median(cur):.2f} ({min(within):.2f}-{max(within):.2f})",
             ">= 2.5"))

table()
print(f"example workunit: now {statistics.median(cur):.2f} s, {ref} {statistics.median(old):.2f} s "
      f"(medians of {len(cur)} alternate runs)")
if arm:
    print()
    print("emulated ARM without a floating-point unit (qemu-arm -cpu pxa270), arm_kernel_timing:")
    print(open(arm).read().rstrip())
elif not engine_only:
    print()
    print("no emulated ARM rows: no ARM cross build with qemu-arm here (scripts/test-arm.sh makes one)")
EOF
