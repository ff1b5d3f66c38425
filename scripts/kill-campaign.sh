#!/bin/sh
# A long kill-and-resume campaign: KILLS (default 100) SIGKILLs at seeded
# moments across runs of the fault workunit, compared with an uninterrupted
# run. Builds the native program first.
#   scripts/kill-campaign.sh [KILLS] [SEED]
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
. "$ROOT/scripts/require.sh"
require python3 python3
BUILD_DIR="$BUILD_DIR" BUILD_TARGETS=halcyra_separation "$ROOT/scripts/build.sh" >/dev/null
exec python3 "$ROOT/tests/faults/kill_resume.py" "$BUILD_DIR/halcyra_separation" \
    "$ROOT/tests/data/faults/kill_params.txt" "$ROOT/examples/stars.txt" \
    --kills "${1:-100}" --seed "${2:-4242}"
