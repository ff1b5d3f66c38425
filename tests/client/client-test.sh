#!/bin/sh
# CTest entry for the run under the real BOINC client: skips (status 77)
# where the client or a private network namespace is missing.
#   client-test.sh APP PARAMS STARS [WRAPPER]
HERE=$(cd "$(dirname "$0")" && pwd)
if ! command -v boinc >/dev/null 2>&1 || ! command -v boinccmd >/dev/null 2>&1; then
    echo "client-test: boinc-client is not installed (scripts/setup.sh with HALCYRA_SETUP_EXTRA=client); skipping"
    exit 77
fi
if ! unshare -n true 2>/dev/null; then
    echo "client-test: cannot create a private network namespace here; skipping"
    exit 77
fi
if [ "${HALCYRA_CLIENT_CASE:-}" = full-disk ] && ! unshare -n -m sh -c 'mount -t tmpfs tmpfs /mnt' 2>/dev/null; then
    echo "client-test: cannot mount a tmpfs in a private mount namespace here; skipping"
    exit 77
fi
DATA=$(mktemp -d /tmp/halcyra_client_XXXXXX)
status=0
# The full-disk case mounts a tmpfs: in a mount namespace of its own too.
NS=-n
[ "${HALCYRA_CLIENT_CASE:-}" = full-disk ] && NS="-n -m"
timeout 600 unshare $NS "$HERE/run-under-client.sh" "$DATA/data" "$@" || status=$?
pkill -f "$DATA/data" 2>/dev/null || true
[ $status -eq 0 ] && rm -rf "$DATA"
exit $status
