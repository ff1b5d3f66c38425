#!/bin/bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer with its leak
# check, UndefinedBehaviorSanitizer) and runs them side by side, one per
# core, seeded from tests/fuzz/seeds/ and the reader fixtures under
# tests/data/.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]      each harness runs SECONDS
#   scripts/fuzz.sh --runs N [HARNESS...]       each harness runs N inputs
#   scripts/fuzz.sh --summary [HARNESS...]      the table of the last runs
#
# Without arguments every harness runs for 600 s; CI passes a few seconds.
# The second form is a campaign: every harness runs until it has executed
# N inputs, however long that takes.
#
#   FUZZ_BUILD_DIR  build tree (default build-fuzz/ in the source tree)
#   FUZZ_JOBS       harnesses at once (default: the number of cores)
#   JOBS            build jobs (default: the number of cores)
#
# The corpora grow under $FUZZ_BUILD_DIR/corpus/<harness>/, crashes are kept
# under $FUZZ_BUILD_DIR/artifacts/<harness>/ and the log of each harness is
# $FUZZ_BUILD_DIR/<harness>.log. The summary gives executions, rate,
# coverage (edges and features) and peak memory per harness; the script
# fails when any harness found a fault.
set -e

# The table of the harnesses' last runs, from their logs and results.
summarize() {
    stat_of() { # harness, libFuzzer statistic
        sed -n "s/^stat::$2: *//p" "$BUILD_DIR/$1.log" | tail -n 1
}

failed=""
printf '%-18s %12s %8s %9s %7s %7s %8s  %s\n' harness executions seconds "inputs/s" edges features "peak MB" outcome
for h in $HARNESSES; do
    read -r rc wall <"$BUILD_DIR/$h.result" || { rc=1; wall=0; }
    log="$BUILD_DIR/$h.log"
    runs=$(stat_of "$h" number_of_executed_units)
    peak=$(stat_of "$h" peak_rss_mb)
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    edges=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    features=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    if [ -z "$runs" ]; then
        runs=$(echo "$last" | sed -n 's/^#\([0-9]*\).*/\1/p')
    fi
    rate=$(stat_of "$h" average_exec_per_sec)
    [ -z "$rate" ] && [ -n "$runs" ] && [ "$wall" -gt 0 ] && rate=$((runs / wall))
    outcome="no fault"
    if [ "$rc" != 0 ]; then
        outcome="FAULT (see $log and $BUILD_DIR/artifacts/$h)"
        failed="$failed $h"
    fi
    printf '%-18s %12s %8s %9s %7s %7s %8s  %s\n' "$h" "${runs:-?}" "$wall" "${rate:-?}" \
        "${edges:-?}" "${features:-?}" "${peak:-?}" "$outcome"
done

if [ -n "$failed" ]; then
    for h in $failed; do
        echo "=== fuzz: $h, end of $BUILD_DIR/$h.log"
        tail -n 40 "$BUILD_DIR/$h.log"
    done
    echo "fuzz: faults found in:$failed"
    return 1
fi
}

# Everything runs from one function, read whole before it starts: a
# campaign takes hours, and bash would otherwise read an edited script
# from the middle.
main() {
    ROOT=$(cd "$(dirname "$0")/.." && pwd)
    BUILD_DIR=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
    mkdir -p "$BUILD_DIR"
    BUILD_DIR=$(cd "$BUILD_DIR" && pwd) # the harnesses change their working folder
    JOBS=${JOBS:-$(nproc)}

    RUNS=""
    SECONDS_EACH=600
    SUMMARY_ONLY=""
    if [ "${1:-}" = "--summary" ]; then
        SUMMARY_ONLY=1
        shift
    elif [ "${1:-}" = "--runs" ]; then
        RUNS=${2:?"--runs needs a number of inputs"}
        shift 2
    elif [ $# -gt 0 ]; then
        SECONDS_EACH=$1
        shift
    fi
    # The slowest first: with fewer slots than harnesses, the fast ones fill
    # the slots the slow ones leave.
    ALL="init_data lua_parameters project_prefs checkpoint legacy_parameters star_points arguments"
    HARNESSES=${*:-$ALL}
    set -- $HARNESSES
    FUZZ_JOBS=${FUZZ_JOBS:-$(nproc)}
    [ "$FUZZ_JOBS" -gt $# ] && FUZZ_JOBS=$#
    [ "$FUZZ_JOBS" -lt 1 ] && FUZZ_JOBS=1

    if [ -n "$SUMMARY_ONLY" ]; then
        summarize
        return
    fi

    if ! command -v clang++ >/dev/null 2>&1; then
        echo "fuzz.sh: clang++ not found; skipping the fuzzing harnesses"
        . "$ROOT/scripts/require.sh"
        skipped_part "fuzzing harnesses" "the whole stage: every libFuzzer harness" "clang++ not found" \
            "HALCYRA_SETUP_EXTRA=fuzz scripts/setup.sh, then scripts/fuzz.sh ${SECONDS_EACH}"
        exit 0
    fi

    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DHALCYRA_FUZZ=ON >/dev/null
    targets="fuzz_guard_check"
    for h in $HARNESSES; do targets="$targets fuzz_$h"; done
    cmake --build "$BUILD_DIR" -j "$JOBS" --target $targets >/dev/null

    # Allocations the reader cannot get return NULL (the program reports them
    # and ends the run) instead of ending the fuzzer; a block left unfreed after
    # an input is a fault.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=32}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    # The readers' notices carry the local time; with TZ unset the C library
    # looks at /etc/localtime again at every conversion, a path lookup per
    # notice. Named, the zone file is read once.
    export TZ=${TZ:-:/etc/localtime}

    # The guard that undoes a reader's jump-out, checked on its own first.
    "$BUILD_DIR/tests/fuzz/fuzz_guard_check"

    if [ -n "$RUNS" ]; then
        limit="-runs=$RUNS"
        echo "fuzz: campaign of $RUNS inputs per harness, $FUZZ_JOBS at once"
    else
        limit="-max_total_time=$SECONDS_EACH"
        echo "fuzz: ${SECONDS_EACH}s per harness, $FUZZ_JOBS at once"
    fi

    run_harness() {
        h=$1
        corpus="$BUILD_DIR/corpus/$h"
        artifacts="$BUILD_DIR/artifacts/$h"
        mkdir -p "$corpus" "$artifacts"
        dirs="$corpus"
        [ -d "$ROOT/tests/fuzz/seeds/$h" ] && dirs="$dirs $ROOT/tests/fuzz/seeds/$h"
        case "$h" in
        legacy_parameters) extra="$ROOT/tests/data/legacy" ;;
        star_points) extra="$ROOT/tests/data/stars" ;;
        lua_parameters) extra="$ROOT/tests/data/lua" ;;
        *) extra="" ;;
        esac
        [ -n "$extra" ] && [ -d "$extra" ] && dirs="$dirs $extra"
        # A script can spend seconds in one library call the reader's budget
        # cannot interrupt (string.rep of an empty string a billion times;
        # the worker's child process has a CPU limit for those): inputs
        # that run longer are chosen less often.
        options=""
        [ "$h" = lua_parameters ] && options="-entropic_scale_per_exec_time=1"
        start=$(date +%s)
        rc=0
        "$BUILD_DIR/tests/fuzz/fuzz_$h" $limit $options -timeout=10 -rss_limit_mb=3072 -malloc_limit_mb=2048 \
            -max_len=8192 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" \
            $dirs >"$BUILD_DIR/$h.log" 2>&1 || rc=$?
        echo "$rc $(($(date +%s) - start))" >"$BUILD_DIR/$h.result"
}

# One harness per slot; a new one starts as soon as one ends.
for h in $HARNESSES; do
    rm -f "$BUILD_DIR/$h.result"
    while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_JOBS" ]; do
        wait -n || true
    done
    echo "fuzz: $h started"
    run_harness "$h" &
done
wait

summarize

}

main "$@"
exit
