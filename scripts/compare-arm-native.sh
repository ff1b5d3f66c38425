#!/bin/sh
# Runs one workunit on each emulated ARM processor class and through the
# native build shown the same class's /proc/cpuinfo, and checks that
#   - each class selects its own kernel: the VFP level the support library
#     detects is the class's, and only the class without a floating-point
#     unit runs the IntFp engine;
#   - for the same kernel, native and emulated builds print the same result
#     block, to the last digit;
#   - the native evaluation tool with that class's kernel forced (no
#     /proc/cpuinfo involved) prints the same block as well.
# On other hosts the VFP kernels are built portably, so the native program
# shown an ARM /proc/cpuinfo selects and runs the same kernel as the ARM one.
#
#   scripts/compare-arm-native.sh [PARAMETERS STARS]
#
# Default workunit: the small one-stream workunit of the tests (fast
# background profile). BUILD_DIR (default build) and ARM_BUILD_DIR (default
# build-arm) name the two builds; RUN_DIR (default ARM_BUILD_DIR/agreement)
# keeps every run's output.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
ARM_BUILD_DIR=${ARM_BUILD_DIR:-$ROOT/build-arm}
RUN_DIR=${RUN_DIR:-$ARM_BUILD_DIR/agreement}
PARAMS=${1:-$ROOT/tests/data/tiny_one_stream_params.txt}
STARS=${2:-$ROOT/tests/data/tiny_one_stream_stars.txt}
CPUINFO=$ROOT/tests/data/cpuinfo
EMULATE=$ROOT/scripts/arm-emulate.sh
NATIVE_APP=$BUILD_DIR/halcyra_separation
ARM_APP=$ARM_BUILD_DIR/halcyra_separation
NATIVE_PROBE=$BUILD_DIR/tests/halcyra_vfp_level
NATIVE_EVALUATE=$BUILD_DIR/halcyra_evaluate
ARM_PROBE=$ARM_BUILD_DIR/tests/halcyra_vfp_level

for f in "$NATIVE_APP" "$ARM_APP" "$NATIVE_PROBE" "$ARM_PROBE" "$NATIVE_EVALUATE"; do
    if [ ! -x "$f" ]; then
        echo "compare-arm-native.sh: $f is missing; build both trees first" >&2
        exit 2
    fi
done

# The native program with CPUINFO bind-mounted over /proc/cpuinfo.
native_as() {
    info=$1
    shift
    USERNS=""
    if [ "$(id -u)" != 0 ]; then
        USERNS="--map-root-user"
    fi
    unshare --mount $USERNS sh -c 'mount --bind "$0" /proc/cpuinfo && exec "$@"' "$info" "$@"
}

# Runs the workunit in a fresh directory: run DIR COMMAND...
run() {
    dir=$1
    shift
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$PARAMS" "$dir/astronomy_parameters.txt"
    cp "$STARS" "$dir/stars.txt"
    rc=0
    (cd "$dir" && "$@" -a astronomy_parameters.txt -s stars.txt >stdout.txt 2>&1) || rc=$?
    if [ "$rc" != 0 ]; then
        echo "compare-arm-native.sh: run in $dir ended with status $rc" >&2
        return 1
    fi
}

result_block() {
    grep -E '^<(background_integral|stream_integral|background_likelihood|stream_only_likelihood|search_likelihood)>' "$1/stderr.txt"
}

status=0
for class in pxa270:0:novfp arm1136:1:vfp cortex-a9:2:vfpv3; do
    cpu=${class%%:*}
    kernel=${class##*:}
    want=${class#*:}
    want=${want%%:*}
    info=$CPUINFO/$cpu.txt
    armLevel=$("$EMULATE" "$cpu" "$info" "$ARM_PROBE")
    nativeLevel=$(native_as "$info" "$NATIVE_PROBE")
    if [ "$armLevel" != "VFP level: $want" ] || [ "$nativeLevel" != "VFP level: $want" ]; then
        echo "compare-arm-native.sh: $cpu: expected VFP level $want, ARM build detects '$armLevel', native '$nativeLevel'" >&2
        status=1
        continue
    fi

    run "$RUN_DIR/$cpu/arm" "$EMULATE" "$cpu" "$info" "$ARM_APP" || { status=1; continue; }
    run "$RUN_DIR/$cpu/native" native_as "$info" "$NATIVE_APP" || { status=1; continue; }

    for side in arm native; do
        engine=no
        grep -q "^Use IntFp Engine" "$RUN_DIR/$cpu/$side/stderr.txt" && engine=yes
        expected=no
        [ "$want" = 0 ] && expected=yes
        if [ "$engine" != "$expected" ]; then
            echo "compare-arm-native.sh: $cpu ($side): IntFp engine in use: $engine, expected $expected" >&2
            status=1
        fi
    done

    result_block "$RUN_DIR/$cpu/arm" >"$RUN_DIR/$cpu/arm.block" || true
    result_block "$RUN_DIR/$cpu/native" >"$RUN_DIR/$cpu/native.block" || true
    if [ "$(wc -l <"$RUN_DIR/$cpu/arm.block")" != 5 ]; then
        echo "compare-arm-native.sh: $cpu: no complete result block (output in $RUN_DIR/$cpu)" >&2
        status=1
    elif ! cmp -s "$RUN_DIR/$cpu/arm.block" "$RUN_DIR/$cpu/native.block"; then
        echo "compare-arm-native.sh: $cpu: the ARM and native result blocks differ:" >&2
        diff "$RUN_DIR/$cpu/arm.block" "$RUN_DIR/$cpu/native.block" >&2 || true
        status=1
    else
        echo "$cpu ($armLevel): ARM and native result blocks agree: $(grep search_likelihood "$RUN_DIR/$cpu/arm.block")"
    fi

    # The class's kernel forced on this machine, as it stands.
    if ! "$NATIVE_EVALUATE" --kernel "$kernel" "$PARAMS" "$STARS" >"$RUN_DIR/$cpu/forced.block" \
            2>"$RUN_DIR/$cpu/forced.err"; then
        echo "compare-arm-native.sh: $cpu: the native evaluation with kernel $kernel failed:" >&2
        cat "$RUN_DIR/$cpu/forced.err" >&2
        status=1
    elif ! cmp -s "$RUN_DIR/$cpu/arm.block" "$RUN_DIR/$cpu/forced.block"; then
        echo "compare-arm-native.sh: $cpu: the ARM block and the native one with kernel $kernel forced differ:" >&2
        diff "$RUN_DIR/$cpu/arm.block" "$RUN_DIR/$cpu/forced.block" >&2 || true
        status=1
    else
        echo "$cpu: the native evaluation with kernel $kernel forced agrees"
    fi
done
exit $status
