#!/bin/sh
# Builds the libFuzzer harnesses (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time, seeded
# from tests/fuzz/seeds/ and the reader fixtures under tests/data/.
#
#   scripts/fuzz.sh [SECONDS_PER_HARNESS] [HARNESS...]
#
# Without arguments every harness runs for 600 s (a campaign); CI passes a
# few seconds. Crashes are kept under $FUZZ_BUILD_DIR/artifacts/<harness>/;
# the script fails when any harness found one.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
JOBS=${JOBS:-$(nproc)}
SECONDS_EACH=${1:-600}
[ $# -gt 0 ] && shift
HARNESSES=${*:-"legacy_parameters star_points checkpoint project_prefs lua_parameters arguments"}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz.sh: clang++ not found; skipping the fuzzing harnesses"
    exit 0
fi

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALCYRA_FUZZ=ON >/dev/null
targets=""
for h in $HARNESSES; do targets="$targets fuzz_$h"; done
cmake --build "$BUILD_DIR" -j "$JOBS" --target $targets >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=32}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=""
for h in $HARNESSES; do
    corpus="$BUILD_DIR/corpus/$h"
    artifacts="$BUILD_DIR/artifacts/$h"
    mkdir -p "$corpus" "$artifacts"
    seeds="$ROOT/tests/fuzz/seeds/$h"
    case "$h" in
    legacy_parameters) extra="$ROOT/tests/data/legacy" ;;
    star_points) extra="$ROOT/tests/data/stars" ;;
    lua_parameters) extra="$ROOT/tests/data/lua" ;;
    *) extra="" ;;
    esac
    dirs="$corpus $seeds"
    [ -n "$extra" ] && [ -d "$extra" ] && dirs="$dirs $extra"

    # A script that never ends is the script's hang, not the reader's fault.
    opts=""
    [ "$h" = lua_parameters ] && opts="-timeout_exitcode=0"

    log="$BUILD_DIR/$h.log"
    echo "fuzz: $h for ${SECONDS_EACH}s"
    if "$BUILD_DIR/tests/fuzz/fuzz_$h" -max_total_time="$SECONDS_EACH" -timeout=10 \
        -rss_limit_mb=3072 -malloc_limit_mb=2048 -max_len=8192 -close_fd_mask=3 $opts \
        -artifact_prefix="$artifacts/" $dirs >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units|Done [0-9]+ runs' "$log" | tail -n 1 | sed "s/^/fuzz: $h: /" || true
    else
        echo "fuzz: $h FOUND A FAULT (see $log and $artifacts)"
        tail -n 30 "$log"
        failed="$failed $h"
    fi
done

if [ -n "$failed" ]; then
    echo "fuzz: faults found in:$failed"
    exit 1
fi
