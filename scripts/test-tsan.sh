#!/bin/sh
# Builds the evaluations-on-threads test with ThreadSanitizer in its own
# tree and runs it: several parameter sets evaluated at the same time must
# share no state and give what each gives alone.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${TSAN_BUILD_DIR:-$ROOT/build-tsan}
JOBS=${JOBS:-$(nproc)}

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_TSAN=ON \
      -DHALCYRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target test_concurrent_evaluations

TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export TSAN_OPTIONS
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 600 -R '^ConcurrentEvaluations\.'
