#!/bin/sh
# The scan across MPI ranks against one rank, on this machine: the wall
# time of a grid of the fit fixture's points (about 30 ms each) under
# mpirun -np 1, 2 and 4, each rank evaluating one point at a time (-j 1), and the
# speed-up against -np 1 with its share of linear. The cores must be free
# for the figures to mean anything.
#
# Usage: bench/mpi_scaling.sh [BUILD_DIR] [POINTS_PER_SIDE]   (default: build, 40 -> 1600 points)
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
SIDE=${2:-40}
SCAN="$BUILD/tools/scan/halcyra_scan"
DATA="$ROOT/tests/data/tools"
ROOTFLAG=""
[ "$(id -u)" = 0 ] && ROOTFLAG="--allow-run-as-root"
command -v mpirun >/dev/null || { echo "mpi_scaling.sh: mpirun not found (Debian's openmpi-bin)" >&2; exit 1; }
args="-a $DATA/fit_model_params.txt -s $DATA/fit_model_stars.txt --vary q=0.5:0.9:$SIDE --vary r_1=18:22:$SIDE -j 1"
t1=""
for n in 1 2 4; do
    best=""
    for round in 1 2 3; do
        start=$(date +%s.%N)
        mpirun $ROOTFLAG --oversubscribe -np $n "$SCAN" $args -o /dev/null
        end=$(date +%s.%N)
        t=$(awk "BEGIN { print $end - $start }")
        best=$(awk "BEGIN { b = \"$best\"; print (b == \"\" || $t < b + 0) ? $t : b }")
    done
    [ -z "$t1" ] && t1=$best
    awk "BEGIN { s = $t1 / $best; printf \"ranks %d: %.2f s (best of 3), speed-up %.2f, %.0f %% of linear\\n\", $n, $best, s, 100 * s / $n }"
done
