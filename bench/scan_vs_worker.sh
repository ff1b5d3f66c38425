#!/bin/sh
# Points per second of halcyra_scan against the worker run once per point
# (a whole process each time, in a fresh directory, as a scientist runs it
# by hand), and the scan's speed-up from -j 1 to more evaluations at once.
#
#   bench/scan_vs_worker.sh [PARAMS STARS [POINTS [JOBS]]]
#
# Default: the small one-stream workunit of the tests, 20 points, JOBS the
# number of processors. The points sweep q from 0.6 to 0.8 around the
# model's own vector.
#
# The worker and the scan against it use the kernel the worker chooses on
# this host. The -j runs use KERNEL (default auto: the same), each of
# JOBS_STEPS (default "1 JOBS") once; with another kernel the scan's -j 1
# runs again for the speed-ups. WORKER_POINTS (default POINTS) bounds the
# points the worker loop runs (the scan against it runs the same ones).
# The load average before and after is printed: on a shared machine the
# speed-up at -j = cores is bounded by the cores the others leave idle.
# BUILD_DIR (default build) names the build.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
PARAMS=$(cd "$(dirname "${1:-$ROOT/tests/data/tiny_one_stream_params.txt}")" && pwd)/$(basename "${1:-tiny_one_stream_params.txt}")
STARS=$(cd "$(dirname "${2:-$ROOT/tests/data/tiny_one_stream_stars.txt}")" && pwd)/$(basename "${2:-tiny_one_stream_stars.txt}")
POINTS=${3:-20}
JOBS=${4:-$(nproc)}
KERNEL=${KERNEL:-auto}
JOBS_STEPS=${JOBS_STEPS:-1 $JOBS}
WORKER_POINTS=${WORKER_POINTS:-$POINTS}
SCAN=$BUILD_DIR/tools/scan/halcyra_scan
WORKER=$BUILD_DIR/halcyra_separation

now() { date +%s.%N; }
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.3f", n / (b - a) }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "load average before: $(load) ($(nproc) processors)"

# The model's own vector (the fit columns of a one-point scan), then the
# points: q from 0.6 to 0.8, the other components kept.
"$SCAN" -a "$PARAMS" -s "$STARS" --kernel slow >"$work/base.csv"
streams=$(grep -v "^#" "$work/base.csv" | head -n 1 | tr ',' '\n' | grep -c '^stream_integral_' || true)
length=$((2 + 6 * streams))
base=$(tail -n 1 "$work/base.csv" | cut -d, -f3-$((length + 1)) | tr ',' ' ')
awk -v n="$POINTS" -v rest="$base" 'BEGIN {
    for (k = 0; k < n; ++k)
        printf "%.17g %s\n", (n == 1 ? 0.6 : 0.6 + k * (0.8 - 0.6) / (n - 1)), rest
}' >"$work/points.txt"
n=$(wc -l <"$work/points.txt")
head -n "$WORKER_POINTS" "$work/points.txt" >"$work/worker_points.txt"
nw=$(wc -l <"$work/worker_points.txt")

t0=$(now)
i=0
while read -r vector; do
    d="$work/run$i"
    mkdir "$d"
    # shellcheck disable=SC2086
    (cd "$d" && "$WORKER" -a "$PARAMS" -s "$STARS" -np "$length" -p $vector >/dev/null 2>&1)
    i=$((i + 1))
done <"$work/worker_points.txt"
t1=$(now)
"$SCAN" -a "$PARAMS" -s "$STARS" --points "$work/worker_points.txt" -j 1 >"$work/against_worker.csv"
t2=$(now)
w=$(rate "$nw" "$t0" "$t1")
s=$(rate "$nw" "$t1" "$t2")

echo "workunit: $PARAMS ($n points, $streams streams)"
echo "worker, one process per point ($nw points): $w points/s"
echo "halcyra_scan -j 1, same points and kernel:  $s points/s ($(awk -v a="$s" -v b="$w" 'BEGIN { printf "%.1f", a / b }')x the worker loop)"

one=""
for j in $JOBS_STEPS; do
    ta=$(now)
    "$SCAN" -a "$PARAMS" -s "$STARS" --points "$work/points.txt" --kernel "$KERNEL" -j "$j" >"$work/scan$j.csv"
    tb=$(now)
    r=$(rate "$n" "$ta" "$tb")
    if [ -z "$one" ]; then
        one=$r
        first=$j
        echo "halcyra_scan --kernel $KERNEL -j $j: $r points/s"
    else
        cmp -s "$work/scan$first.csv" "$work/scan$j.csv" || {
            echo "scan_vs_worker.sh: -j $first and -j $j differ" >&2
            exit 1
        }
        echo "halcyra_scan --kernel $KERNEL -j $j: $r points/s ($(awk -v a="$r" -v b="$one" -v j="$j" -v f="$first" \
            'BEGIN { printf "%.2fx -j %s, %.0f%% of linear", a / b, f, 100 * a / b / (j / f) }'))"
    fi
done
echo "load average after: $(load)"
