#!/bin/sh
# Builds the native program and tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own tree and runs the whole suite.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/require.sh"
BUILD_DIR=${ASAN_BUILD_DIR:-$ROOT/build-asan}
JOBS=${JOBS:-$(nproc)}

require cmake cmake
require ctest cmake
require c++ g++

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_SANITIZE=ON \
      -DHALCYRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

# The BOINC library keeps allocations until exit, so leak reports would be
# about it; allocation failures must reach the program's own checks.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS UBSAN_OPTIONS
cd "$BUILD_DIR"
rm -f Testing/halcyra-junit.xml
ctest --output-on-failure -j "$JOBS" --timeout 900 --output-junit Testing/halcyra-junit.xml
