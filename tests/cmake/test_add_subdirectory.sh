#!/bin/sh
# Configures and builds tests/cmake/parent, which holds the project as a
# subdirectory, then runs the worker it built on a small workunit and the
# parent's own program. Usage: test_add_subdirectory.sh SOURCE_DIR CMAKE [JOBS]
set -e
SOURCE=$1
CMAKE=$2
JOBS=${3:-4}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/halcyra-parent-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
"$CMAKE" -S "$SOURCE/tests/cmake/parent" -B "$WORK/build" -DCMAKE_BUILD_TYPE=Debug \
         -DHALCYRA_SOURCE="$SOURCE" >"$WORK/configure.log" 2>&1 || { cat "$WORK/configure.log"; exit 1; }
grep -q 'CMAKE_BUILD_TYPE:STRING=Debug' "$WORK/build/CMakeCache.txt" || { echo "the parent's build type was changed"; exit 1; }
"$CMAKE" --build "$WORK/build" -j "$JOBS" --target halcyra_separation parent_probe >"$WORK/build.log" 2>&1 ||
    { tail -40 "$WORK/build.log"; exit 1; }
# e, as the engine rounds it: the correctly rounded double.
[ "$("$WORK/build/parent_probe")" = "2.7182818284590451" ] || { echo "parent_probe printed the wrong e"; exit 1; }
mkdir "$WORK/run"
cp "$SOURCE/tests/data/tiny_one_stream_params.txt" "$WORK/run/params.txt"
cp "$SOURCE/tests/data/tiny_one_stream_stars.txt" "$WORK/run/stars.txt"
(cd "$WORK/run" && "$WORK/build/halcyra/halcyra_separation" -a params.txt -s stars.txt) || { cat "$WORK/run/stderr.txt"; exit 1; }
grep -q '<search_likelihood> -2\.' "$WORK/run/stderr.txt" || { cat "$WORK/run/stderr.txt"; exit 1; }
echo "the parent project built and ran the worker"
