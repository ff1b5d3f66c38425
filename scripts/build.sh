#!/bin/sh
# Configures and builds the native program, tests and benchmarks.
# BUILD_DIR (default build) and BUILD_TYPE (default Release) can be set.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
BUILD_TYPE=${BUILD_TYPE:-Release}
JOBS=${JOBS:-$(nproc)}

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" $CMAKE_EXTRA_ARGS >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
