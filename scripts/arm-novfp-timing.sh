#!/bin/sh
# Times one small workunit on the emulated processor without a
# floating-point unit (qemu-arm -cpu pxa270) twice: with the fast background
# profile (alpha = delta = 1), which runs on the integer-only kernel and the
# IntFp engine, and with alpha slightly off 1, which forces the portable
# slow kernel in software floating point. Prints both integration and
# likelihood times and the ratio.
#
#   scripts/arm-novfp-timing.sh [CONVOLVE]   (default 120)
#
# ARM_BUILD_DIR (default build-arm) names the cross build; RUN_DIR (default
# ARM_BUILD_DIR/novfp-timing) keeps the runs.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ARM_BUILD_DIR=${ARM_BUILD_DIR:-$ROOT/build-arm}
RUN_DIR=${RUN_DIR:-$ARM_BUILD_DIR/novfp-timing}
CONVOLVE=${1:-120}
APP=$ARM_BUILD_DIR/halcyra_separation
EMULATE=$ROOT/scripts/arm-emulate.sh
BASE=$ROOT/tests/data/tiny_one_stream_params.txt

if [ ! -x "$APP" ]; then
    echo "arm-novfp-timing.sh: $APP is missing; run scripts/test-arm.sh first" >&2
    exit 2
fi

# run NAME ALPHA: the base workunit with the given alpha and convolve.
run() {
    dir=$RUN_DIR/$1
    rm -rf "$dir"
    mkdir -p "$dir"
    sed -e "s/^background_parameters\[4\]: 1,/background_parameters[4]: $2,/" \
        -e "s/^convolve: .*/convolve: $CONVOLVE/" "$BASE" >"$dir/astronomy_parameters.txt"
    cp "$ROOT/tests/data/tiny_one_stream_stars.txt" "$dir/stars.txt"
    start=$(date +%s.%N)
    (cd "$dir" && "$EMULATE" pxa270 "$ROOT/tests/data/cpuinfo/pxa270.txt" "$APP" \
        -a astronomy_parameters.txt -s stars.txt >stdout.txt 2>&1)
    end=$(date +%s.%N)
    integral=$(sed -n 's/^Integral [0-9]* time = \([0-9.]*\) s$/\1/p' "$dir/stderr.txt" | awk '{ s += $1 } END { printf "%.3f", s }')
    likelihood=$(sed -n 's/^Likelihood time = \([0-9.]*\) s$/\1/p' "$dir/stderr.txt")
    engine=$(grep -c "^Use IntFp Engine" "$dir/stderr.txt" || true)
    echo "$1 (alpha $2, IntFp engine: $([ "$engine" -gt 0 ] && echo yes || echo no)): integral $integral s, likelihood $likelihood s, whole run $(echo "$end - $start" | bc) s"
    eval "${1}_integral=$integral"
}

grep -q "^background_parameters\[4\]: 1," "$BASE" || { echo "arm-novfp-timing.sh: unexpected $BASE" >&2; exit 2; }
run intfp 1
run softfloat 1.000001
echo "software floating point / integer-only kernel, integration: $(echo "scale=2; $softfloat_integral / $intfp_integral" | bc)"
