#!/bin/sh
# Builds the evaluations-on-threads test and the scan tool with
# ThreadSanitizer in their own tree and runs them: several parameter sets
# evaluated at the same time must share no state and give what each gives
# alone; a small scan on four threads, once over a legacy file read once
# for all points and once over a script read again for every point, must
# run without a report and print what it prints on one thread.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${TSAN_BUILD_DIR:-$ROOT/build-tsan}
JOBS=${JOBS:-$(nproc)}

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_TSAN=ON \
      -DHALCYRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target test_concurrent_evaluations halcyra_scan

TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export TSAN_OPTIONS
cd "$BUILD_DIR"
rm -f Testing/halcyra-junit.xml
ctest --output-on-failure --timeout 600 -R '^ConcurrentEvaluations\.' --output-junit Testing/halcyra-junit.xml

SCAN="$BUILD_DIR/tools/scan/halcyra_scan"
DATA="$ROOT/tests/data"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for params in tiny_one_stream_params.txt tools/tiny_fast_argument_convolve.lua; do
    for j in 1 4; do
        "$SCAN" -a "$DATA/$params" -s "$DATA/tiny_one_stream_stars.txt" --vary 1=0.6:0.75:4 --vary 8=2:3:2 \
                -j "$j" | grep -v '^#' >"$out/scan$j.csv"  # the first lines name the command line
    done
    if ! cmp -s "$out/scan1.csv" "$out/scan4.csv"; then
        echo "test-tsan.sh: the scan of $params gives other rows on four threads than on one" >&2
        exit 1
    fi
    echo "halcyra_scan -j 4 on $params under ThreadSanitizer: $(($(wc -l <"$out/scan4.csv") - 1)) points, as on one thread"
done
