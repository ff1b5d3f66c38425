#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# Idempotent: a second run installs nothing. Needs root (or sudo).
set -e

PACKAGES="g++ cmake make pkg-config git python3
libboinc-app-dev liblua5.1-0-dev libpopt-dev libdsfmt-dev
libgtest-dev googletest libbenchmark-dev libnlopt-dev"

# Extra package sets, chosen by the caller: HALCYRA_SETUP_EXTRA="arm ..."
for extra in ${HALCYRA_SETUP_EXTRA:-}; do
    case "$extra" in
    arm) PACKAGES="$PACKAGES g++-arm-linux-gnueabi qemu-user dpkg-dev util-linux" ;;
    quad) PACKAGES="$PACKAGES libquadmath0" ;;
    fuzz) PACKAGES="$PACKAGES clang libclang-rt-14-dev" ;;
    client) PACKAGES="$PACKAGES boinc-client procps iproute2" ;;
    *) echo "setup.sh: unknown extra set '$extra'" >&2; exit 2 ;;
    esac
done

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then
    SUDO=sudo
fi

echo "setup.sh: installing:$missing"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
