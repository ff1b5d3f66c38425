#!/bin/sh
# Sets up, builds the worker and runs it on the example workunit in
# examples/, in a fresh directory, and shows the result block.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RUN_DIR=${RUN_DIR:-$BUILD_DIR/example-run}

for f in astronomy_parameters.txt stars.txt; do
    if [ ! -r "$ROOT/examples/$f" ]; then
        echo "run-example.sh: the example file examples/$f is missing from $ROOT" >&2
        exit 1
    fi
done

"$ROOT/scripts/setup.sh"
# Only the worker: the example needs nothing else.
BUILD_DIR="$BUILD_DIR" BUILD_TARGETS=halcyra_separation "$ROOT/scripts/build.sh"
if [ ! -x "$BUILD_DIR/halcyra_separation" ]; then
    echo "run-example.sh: the build left no worker at $BUILD_DIR/halcyra_separation" >&2
    exit 1
fi

rm -rf "$RUN_DIR"
mkdir -p "$RUN_DIR"
cp "$ROOT"/examples/astronomy_parameters.txt "$ROOT"/examples/stars.txt "$RUN_DIR"/
cd "$RUN_DIR"

status=0
"$BUILD_DIR/halcyra_separation" \
    -a astronomy_parameters.txt -s stars.txt || status=$?

# Stand-alone, the BOINC library redirects standard error to stderr.txt.
echo "--- stderr.txt (exit status $status) ---"
cat stderr.txt 2>/dev/null || true
exit $status
