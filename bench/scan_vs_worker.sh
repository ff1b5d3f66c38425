#!/bin/sh
# Points per second of halcyra_scan against the worker run once per point
# (a whole process each time, in a fresh directory, as a scientist runs it
# by hand), and the scan's speed-up from -j 1 to -j JOBS.
#
#   bench/scan_vs_worker.sh [PARAMS STARS [POINTS [JOBS]]]
#
# Default: the small one-stream workunit of the tests, 20 points, JOBS the
# number of processors. The points sweep q from 0.6 to 0.8 around the
# model's own vector. BUILD_DIR (default build) names the build.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
PARAMS=$(cd "$(dirname "${1:-$ROOT/tests/data/tiny_one_stream_params.txt}")" && pwd)/$(basename "${1:-tiny_one_stream_params.txt}")
STARS=$(cd "$(dirname "${2:-$ROOT/tests/data/tiny_one_stream_stars.txt}")" && pwd)/$(basename "${2:-tiny_one_stream_stars.txt}")
POINTS=${3:-20}
JOBS=${4:-$(nproc)}
SCAN=$BUILD_DIR/tools/scan/halcyra_scan
WORKER=$BUILD_DIR/halcyra_separation

now() { date +%s.%N; }
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.3f", n / (b - a) }'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The points, as the scan writes them (the fit columns of its rows).
"$SCAN" -a "$PARAMS" -s "$STARS" --vary "1=0.6:0.8:$POINTS" -j "$JOBS" >"$work/grid.csv"
n=$(($(wc -l <"$work/grid.csv") - 1))
streams=$(head -n 1 "$work/grid.csv" | tr ',' '\n' | grep -c '^stream_integral_' || true)
length=$((2 + 6 * streams))
tail -n +2 "$work/grid.csv" | cut -d, -f2-$((length + 1)) | tr ',' ' ' >"$work/points.txt"

t0=$(now)
i=0
while read -r vector; do
    d="$work/run$i"
    mkdir "$d"
    # shellcheck disable=SC2086
    (cd "$d" && "$WORKER" -a "$PARAMS" -s "$STARS" -np "$length" -p $vector >/dev/null 2>&1)
    i=$((i + 1))
done <"$work/points.txt"
t1=$(now)
"$SCAN" -a "$PARAMS" -s "$STARS" --points "$work/points.txt" -j 1 >"$work/scan1.csv"
t2=$(now)
"$SCAN" -a "$PARAMS" -s "$STARS" --points "$work/points.txt" -j "$JOBS" >"$work/scanj.csv"
t3=$(now)
cmp -s "$work/scan1.csv" "$work/scanj.csv" || { echo "scan_vs_worker.sh: -j 1 and -j $JOBS differ" >&2; exit 1; }

w=$(rate "$n" "$t0" "$t1")
s1=$(rate "$n" "$t1" "$t2")
sj=$(rate "$n" "$t2" "$t3")
echo "workunit: $PARAMS ($n points, $streams streams)"
echo "worker, one process per point: $w points/s"
echo "halcyra_scan -j 1:             $s1 points/s ($(awk -v a="$s1" -v b="$w" 'BEGIN { printf "%.1f", a / b }')x the worker loop)"
echo "halcyra_scan -j $JOBS:            $sj points/s ($(awk -v a="$sj" -v b="$s1" 'BEGIN { printf "%.2f", a / b }')x -j 1, linear would be ${JOBS}x)"
