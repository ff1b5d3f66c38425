#!/bin/sh
# Sets up, builds and runs every test: the native suite, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, the concurrent
# evaluations under ThreadSanitizer, a short run of each fuzzing harness,
# and the 32-bit ARM suite under emulation. The native and
# ARM parts end with CTest's summary; the ARM part comes last.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

HALCYRA_SETUP_EXTRA="${HALCYRA_SETUP_EXTRA:-arm fuzz client}" "$ROOT/scripts/setup.sh"
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh"
. "$ROOT/scripts/require.sh"
require ctest cmake

echo "=== native tests"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 600)

echo "=== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
"$ROOT/scripts/test-asan.sh"

echo "=== concurrent evaluations under ThreadSanitizer"
"$ROOT/scripts/test-tsan.sh"

echo "=== fuzzing harnesses, ${FUZZ_SECONDS:-15} s each"
"$ROOT/scripts/fuzz.sh" "${FUZZ_SECONDS:-15}"

if [ -x "$ROOT/scripts/test-arm.sh" ]; then
    echo "=== 32-bit ARM tests under emulation"
    NATIVE_BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/test-arm.sh"
fi
