#!/bin/sh
# Runs every benchmark once and prints the table of the performance goals as
# ratios, each formed within one run of one program:
#   - the IntFp engine against the math library (bench_intfp);
#   - the portable kernels against a straight-line loop with the same engine
#     calls, and against their form at the reference commit
#     (bench_probabilities);
#   - the integer-only kernel against its form at the reference commit
#     (bench_arm_kernels);
#   - the example workunit (integration and likelihood, as the worker reports
#     them) against the worker of the reference commit, built beside this
#     one in a temporary git worktree, the two run alternately;
#   - where the ARM cross build exists (scripts/test-arm.sh) and qemu-arm
#     can run it: the integer-only kernel against the software floating-point
#     slow kernel on the emulated processor without a floating-point unit.
#
#   scripts/bench-table.sh
#
# BUILD_DIR (default build), REFERENCE (default 89e9c29), RUNS (example
# workunit runs per worker, default 3), ARM_BUILD_DIR (default build-arm) and
# JOBS (default 4) can be set.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
REFERENCE=${REFERENCE:-89e9c29}
RUNS=${RUNS:-3}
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

for b in bench_intfp bench_probabilities bench_arm_kernels; do
    "$BUILD_DIR/bench/$b" --benchmark_format=json --benchmark_min_time=0.5 >"$OUT/$b.json"
done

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

ARM_TABLE=""
if [ -x "$ARM_BUILD_DIR/bench/arm_kernel_timing" ] && command -v qemu-arm >/dev/null 2>&1; then
    if "$ROOT/scripts/arm-emulate.sh" pxa270 "$ROOT/tests/data/cpuinfo/pxa270.txt" \
        "$ARM_BUILD_DIR/bench/arm_kernel_timing" >"$OUT/arm.txt" 2>&1; then
        ARM_TABLE="$OUT/arm.txt"
    fi
fi

python3 - "$OUT" "$REFERENCE" "$ARM_TABLE" <<'EOF'
import json, statistics, sys
out, ref, arm = sys.argv[1], sys.argv[2], sys.argv[3]

def times(name):
    with open(f"{out}/{name}.json") as f:
        return {b["name"]: b["real_time"] for b in json.load(f)["benchmarks"]}

rows = []
def row(goal, figure, ratio, target):
    rows.append((goal, figure, f"{ratio:.2f}", target))

e = times("bench_intfp")
row("fpExp / std::exp, -745...710", "engine vs libm", e["BM_fpExp"] / e["BM_stdExp"], "<= 1.3")
row("fpExp / std::exp, -20...0", "engine vs libm", e["BM_fpExpWeights"] / e["BM_stdExpWeights"], "<= 1.3")
row("fpExp10 / pow(10, x)", "engine vs libm", e["BM_fpExp10"] / e["BM_stdPow10"], "<= 1.0")
row("fpLog / std::log", "engine vs libm", e["BM_fpLog"] / e["BM_stdLog"], "<= 3")
row("fpLog10 / std::log10", "engine vs libm", e["BM_fpLog10"] / e["BM_stdLog10"], "<= 3")

p = times("bench_probabilities")
for n in (1, 2, 3):
    row(f"probabilities_fast_hprob / straight-line loop, {n} streams", "kernel vs loop",
        p[f"BM_probabilities_fast_hprob/{n}"] / p[f"BM_straight_line_fast/{n}"], "<= 1.15")
for n in (1, 2, 3):
    row(f"probabilities_fast_hprob@{ref} / now, {n} streams", "reference vs new",
        p[f"BM_probabilities_fast_hprob_89e9c29/{n}"] / p[f"BM_probabilities_fast_hprob/{n}"], "-")
for n in (1, 2, 3):
    row(f"probabilities_slow_hprob@{ref} / now, {n} streams", "reference vs new",
        p[f"BM_probabilities_slow_hprob_89e9c29/{n}"] / p[f"BM_probabilities_slow_hprob/{n}"], "-")

a = times("bench_arm_kernels")
for n in (1, 2, 3):
    row(f"prob_arm_novfp@{ref} / now, {n} streams", "reference vs new",
        a[f"BM_prob_arm_novfp_89e9c29/{n}"] / a[f"BM_prob_arm_novfp/{n}"], ">= 1.25")

def secs(name):
    with open(f"{out}/{name}.times") as f:
        return [float(l) for l in f if l.strip()]
cur, old = secs("current"), secs("reference")
row(f"example workunit, worker@{ref} / now", "reference vs new (integration + likelihood)",
    statistics.median(old) / statistics.median(cur), ">= 1.4")

w = max(len(r[0]) for r in rows)
print(f"{'goal':<{w}}  {'ratio':>6}  target  comparison")
for goal, figure, ratio, target in rows:
    print(f"{goal:<{w}}  {ratio:>6}  {target:<6}  {figure}")
print(f"example workunit: now {statistics.median(cur):.2f} s, {ref} {statistics.median(old):.2f} s "
      f"(medians of {len(cur)} alternate runs)")
if arm:
    print()
    print("emulated ARM without a floating-point unit (qemu-arm -cpu pxa270), arm_kernel_timing:")
    print(open(arm).read().rstrip())
EOF
