#!/bin/sh
# Sets up, builds and runs every test: the native suite, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit ARM
# suite under emulation. Each part ends with CTest's summary.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

HALCYRA_SETUP_EXTRA="${HALCYRA_SETUP_EXTRA:-arm}" "$ROOT/scripts/setup.sh"
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh"

echo "=== native tests"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" --timeout 600)

echo "=== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
"$ROOT/scripts/test-asan.sh"

if [ -x "$ROOT/scripts/test-arm.sh" ]; then
    echo "=== 32-bit ARM tests under emulation"
    "$ROOT/scripts/test-arm.sh"
fi
