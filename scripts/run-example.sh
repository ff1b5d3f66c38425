#!/bin/sh
# Sets up, builds and runs the worker on the example workunit in examples/,
# in a fresh directory, and shows the result block.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RUN_DIR=${RUN_DIR:-$BUILD_DIR/example-run}

"$ROOT/scripts/setup.sh"
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh"

rm -rf "$RUN_DIR"
mkdir -p "$RUN_DIR"
cp "$ROOT"/examples/astronomy_parameters.txt "$ROOT"/examples/stars.txt "$RUN_DIR"/ 2>/dev/null || true
cd "$RUN_DIR"

status=0
"$BUILD_DIR/halcyra_separation" \
    -a astronomy_parameters.txt -s stars.txt || status=$?

# Stand-alone, the BOINC library redirects standard error to stderr.txt.
echo "--- stderr.txt (exit status $status) ---"
cat stderr.txt 2>/dev/null || true
exit $status
