#!/bin/sh
# Cross-builds the 32-bit ARM program and its unit tests (soft-float,
# ARMv5TE) in their own tree and runs them under qemu-arm on three processor
# classes: no floating-point unit (pxa270), VFP with 16 double registers
# (arm1136) and VFPv3 with 32 (cortex-a9). Every emulated run sees a fixture
# /proc/cpuinfo of its class (scripts/arm-emulate.sh).
#
# ARM_BUILD_DIR (default build-arm), HALCYRA_ARM_SYSROOT (default
# build-arm-sysroot), NATIVE_BUILD_DIR (the native build whose results the
# emulated ones must equal, default build) and JOBS can be set. Where the
# host cannot emulate ARM or create a private mount namespace, the build
# still happens and only the emulated part is skipped, with a message saying
# why.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${ARM_BUILD_DIR:-$ROOT/build-arm}
HALCYRA_ARM_SYSROOT=${HALCYRA_ARM_SYSROOT:-$ROOT/build-arm-sysroot}
JOBS=${JOBS:-$(nproc)}
export HALCYRA_ARM_SYSROOT

HALCYRA_SETUP_EXTRA=arm "$ROOT/scripts/setup.sh"
"$ROOT/scripts/arm-sysroot.sh" "$HALCYRA_ARM_SYSROOT"

. "$ROOT/scripts/require.sh"
require arm-linux-gnueabi-g++ g++-arm-linux-gnueabi arm
require cmake cmake

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-arm-linux-gnueabi.cmake" \
      -DHALCYRA_ARM_SYSROOT="$HALCYRA_ARM_SYSROOT" -DHALCYRA_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

EMULATE="$ROOT/scripts/arm-emulate.sh"
CPUINFO="$ROOT/tests/data/cpuinfo"
PROBE="$BUILD_DIR/tests/halcyra_vfp_level"

# Can this host run the emulated part at all? (A failure of the ARM program
# itself is a test failure, not a reason to skip.)
why=""
USERNS=""
if [ "$(id -u)" != 0 ]; then
    USERNS="--map-root-user"
fi
if ! command -v qemu-arm >/dev/null 2>&1; then
    why="qemu-arm is not installed"
elif ! out=$(unshare --mount $USERNS sh -c 'mount --bind "$0" /proc/cpuinfo' "$CPUINFO/pxa270.txt" 2>&1); then
    why="no private mount namespace with a file bind-mounted over /proc/cpuinfo: $out"
fi
if [ -n "$why" ]; then
    echo "test-arm.sh: the ARM build succeeded, but this host cannot run it under emulation ($why)."
    echo "test-arm.sh: skipping the emulated ARM tests."
    if ! command -v qemu-arm >/dev/null 2>&1; then
        how="HALCYRA_SETUP_EXTRA=arm scripts/setup.sh, then scripts/test-arm.sh"
    elif [ "$(id -u)" != 0 ]; then
        how="as root: scripts/test-arm.sh"
    else
        how="scripts/test-arm.sh where a private mount namespace can be made"
    fi
    skipped_part "32-bit ARM" \
        "the whole stage but the build: the emulated ARM suite (three processor classes, the real client)" \
        "$why" "$how"
    exit 0
fi

start=$(date +%s)

# The application on each class, beside the VFP level that the support
# library detects there, on a small workunit with the fast background
# profile (so each class runs its own kernel). It must never execute a VFP
# instruction on a processor without the unit: that ends it with SIGILL and
# fails this script. Its results are the end-to-end tests' business; they
# are shown here.
APP="$BUILD_DIR/halcyra_separation"
RUNS="$BUILD_DIR/emulated-runs"
status=0
for class in "pxa270 no FPU" "arm1136 VFP, 16 double registers" "cortex-a9 VFPv3, 32 double registers"; do
    cpu=${class%% *}
    level=$("$EMULATE" "$cpu" "$CPUINFO/$cpu.txt" "$PROBE")
    dir="$RUNS/$cpu"
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$ROOT/tests/data/tiny_one_stream_params.txt" "$dir/astronomy_parameters.txt"
    cp "$ROOT/tests/data/tiny_one_stream_stars.txt" "$dir/stars.txt"
    rc=0
    (cd "$dir" && "$EMULATE" "$cpu" "$CPUINFO/$cpu.txt" "$APP" \
        -a astronomy_parameters.txt -s stars.txt >stdout.txt 2>&1) || rc=$?
    engine=$(grep -h "Use IntFp Engine" "$dir/stderr.txt" 2>/dev/null | head -n 1)
    result=$(grep -h "search_likelihood" "$dir/stderr.txt" 2>/dev/null | head -n 1)
    echo "qemu-arm -cpu $cpu (${class#* }): $level; halcyra_separation exit status $rc${engine:+, $engine}${result:+, $result}"
    if [ "$rc" = 132 ] || grep -q "SIGILL" "$dir/stderr.txt" 2>/dev/null; then
        echo "test-arm.sh: halcyra_separation executed an illegal instruction on $cpu (output in $dir)" >&2
        status=1
    elif [ "$rc" != 0 ]; then
        echo "test-arm.sh: warning: halcyra_separation failed on $cpu (output in $dir)" >&2
    fi
done
echo "emulated application runs: $(($(date +%s) - start)) s"

# The example workunit on each class and through the native build shown the
# class's /proc/cpuinfo: each class selects its own kernel and evaluates it,
# and for the same kernel both builds print the same result block to the
# last digit.
NATIVE_BUILD_DIR=${NATIVE_BUILD_DIR:-$ROOT/build}
if [ -x "$NATIVE_BUILD_DIR/halcyra_separation" ] && [ -x "$NATIVE_BUILD_DIR/tests/halcyra_vfp_level" ]; then
    start=$(date +%s)
    # (Assignments before a command take effect in order: name the ARM tree first.)
    ARM_BUILD_DIR="$BUILD_DIR" BUILD_DIR="$NATIVE_BUILD_DIR" "$ROOT/scripts/compare-arm-native.sh" \
        "$ROOT/examples/astronomy_parameters.txt" "$ROOT/examples/stars.txt" || status=1
    echo "native/ARM comparison on the example workunit: $(($(date +%s) - start)) s"
    # A model that passes through a subnormal number: no build flushes it.
    start=$(date +%s)
    ARM_BUILD_DIR="$BUILD_DIR" BUILD_DIR="$NATIVE_BUILD_DIR" RUN_DIR="$BUILD_DIR/agreement-subnormal" \
        "$ROOT/scripts/compare-arm-native.sh" "$ROOT/tests/data/lua/tiny_one_stream_subnormal.lua" \
        "$ROOT/tests/data/tiny_one_stream_stars.txt" || status=1
    echo "native/ARM comparison on a model with a subnormal intermediate: $(($(date +%s) - start)) s"
else
    echo "test-arm.sh: no native build in $NATIVE_BUILD_DIR; skipping the native/ARM result comparison."
    skipped_part "32-bit ARM" "the native/ARM result comparison" "no native build in $NATIVE_BUILD_DIR" \
        "scripts/build.sh, then scripts/test-arm.sh"
fi

cd "$BUILD_DIR"
rm -f Testing/halcyra-junit.xml
ctest --output-on-failure --no-label-summary -j "$JOBS" --timeout 1500 --output-junit Testing/halcyra-junit.xml \
    || status=$?
exit $status
