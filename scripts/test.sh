#!/bin/sh
# Sets up, builds and runs every test: the native suite, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the concurrent
# evaluations under ThreadSanitizer, a short run of each fuzzing harness,
# and the 32-bit ARM suite under emulation. Each suite ends with CTest's
# summary; the run ends with a summary of every stage: passed, failed, or
# skipped with the reason and the command that would run it, then the line
# "stages: N passed, N failed, N skipped". A test that CTest skipped counts
# as a skipped part of its stage, except the ARM processor tests in the
# native trees, which run in the ARM stage. Under CI (CI=true) a skipped
# part fails the run.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

HALCYRA_SETUP_EXTRA="${HALCYRA_SETUP_EXTRA:-arm fuzz client}" "$ROOT/scripts/setup.sh"
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh"
. "$ROOT/scripts/require.sh"
require ctest cmake
require python3 python3

# The stages' records, one a line: KIND<TAB>STAGE<TAB>WHAT<TAB>REASON<TAB>COMMAND
# with KIND passed, failed, not-run, skipped (a part that did not run) or
# note. The scripts of a stage record its skipped parts in
# HALCYRA_STAGE_REPORT (skipped_part in require.sh; a WHAT starting with
# "the whole stage" skips the stage); each stage's records follow its own
# line.
STAGES=$(mktemp)
HALCYRA_STAGE_REPORT=$(mktemp)
export HALCYRA_STAGE_REPORT
trap 'rm -f "$STAGES" "$HALCYRA_STAGE_REPORT"' EXIT
ONLY_ARM='^ArmFpu\.'

# The summary, and the exit status of the run.
summary() {
    echo "=== test stages"
    awk -F '\t' '
        $1 == "passed" || $1 == "failed" || $1 == "stage-skipped" {
            printf "%s: %s\n", ($1 == "stage-skipped" ? "skipped" : $1), $3; next
        }
        $1 == "not-run" { printf "not run: %s (an earlier stage failed)\n", $3; next }
        $1 == "note" { printf "  not here: %s: %s\n", $3, $4; next }
        $1 == "skipped" {
            printf "  skipped: %s\n", $3
            printf "    why: %s\n", $4
            printf "    run: %s\n", $5
        }' "$STAGES"
    passed=$(grep -c '^passed' "$STAGES" || true)
    failed=$(grep -c '^failed' "$STAGES" || true)
    skipped=$(grep -c '^skipped' "$STAGES" || true)
    status=0
    [ "$failed" -gt 0 ] && status=1
    if [ "$skipped" -gt 0 ] && [ "${CI:-}" = true ]; then
        echo "test.sh: under CI every stage must run: $skipped skipped"
        status=1
    fi
    echo "stages: $passed passed, $failed failed, $skipped skipped"
    return $status
}

# stage NAME TREE COMMAND...: runs one stage; TREE is the build tree whose
# CTest report lists the tests it skipped (or -). A failing stage ends the
# run after the summary, the later stages listed as not run.
LATER="native tests|AddressSanitizer and UndefinedBehaviorSanitizer|ThreadSanitizer|fuzzing harnesses|32-bit ARM"
stage() {
    name=$1
    tree=$2
    shift 2
    LATER=${LATER#"$name"}
    LATER=${LATER#|}
    [ "$tree" != - ] && rm -f "$tree/Testing/halcyra-junit.xml"
    : >"$HALCYRA_STAGE_REPORT"
    rc=0
    "$@" || rc=$?
    if [ "$tree" != - ] && [ -f "$tree/Testing/halcyra-junit.xml" ]; then
        elsewhere=""
        case "$name" in
        "32-bit ARM") ;;
        *) elsewhere="$ONLY_ARM" ;;
        esac
        if [ -n "$elsewhere" ]; then
            "$ROOT/scripts/ctest-skips.py" "$tree/Testing/halcyra-junit.xml" "$name" "$tree" \
                --elsewhere "$elsewhere" "run on the emulated ARM processors (the 32-bit ARM stage)" \
                >>"$HALCYRA_STAGE_REPORT"
        else
            "$ROOT/scripts/ctest-skips.py" "$tree/Testing/halcyra-junit.xml" "$name" "$tree" >>"$HALCYRA_STAGE_REPORT"
        fi
    fi
    if [ "$rc" = 0 ] && grep -q "^skipped	[^	]*	the whole stage" "$HALCYRA_STAGE_REPORT"; then
        printf 'stage-skipped\t%s\t%s\n' "$name" "$name" >>"$STAGES"
    elif [ "$rc" = 0 ]; then
        printf 'passed\t%s\t%s\n' "$name" "$name" >>"$STAGES"
    else
        printf 'failed\t%s\t%s (exit status %s)\n' "$name" "$name" "$rc" >>"$STAGES"
    fi
    cat "$HALCYRA_STAGE_REPORT" >>"$STAGES"
    if [ "$rc" != 0 ]; then
        while [ -n "$LATER" ]; do
            printf 'not-run\t%s\t%s\n' "${LATER%%|*}" "${LATER%%|*}" >>"$STAGES"
            case "$LATER" in
            *"|"*) LATER=${LATER#*|} ;;
            *) LATER="" ;;
            esac
        done
        summary || true
        exit 1
    fi
}

native() {
    (cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 600 --output-junit Testing/halcyra-junit.xml)
}

echo "=== native tests"
stage "native tests" "$BUILD_DIR" native

echo "=== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
stage "AddressSanitizer and UndefinedBehaviorSanitizer" "${ASAN_BUILD_DIR:-$ROOT/build-asan}" \
    "$ROOT/scripts/test-asan.sh"

echo "=== concurrent evaluations under ThreadSanitizer"
stage "ThreadSanitizer" "${TSAN_BUILD_DIR:-$ROOT/build-tsan}" "$ROOT/scripts/test-tsan.sh"

echo "=== fuzzing harnesses, ${FUZZ_SECONDS:-15} s each"
stage "fuzzing harnesses" - "$ROOT/scripts/fuzz.sh" "${FUZZ_SECONDS:-15}"

echo "=== 32-bit ARM tests under emulation"
NATIVE_BUILD_DIR="$BUILD_DIR"
export NATIVE_BUILD_DIR
stage "32-bit ARM" "${ARM_BUILD_DIR:-$ROOT/build-arm}" "$ROOT/scripts/test-arm.sh"

summary
