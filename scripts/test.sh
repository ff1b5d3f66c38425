#!/bin/sh
# Sets up, builds and runs every test. Ends with CTest's summary.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

"$ROOT/scripts/setup.sh"
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh"

cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" --timeout 600
