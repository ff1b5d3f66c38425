#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# Idempotent: a second run installs nothing. Installing needs root (or
# sudo); without either it lists what is missing and how to install it.
set -e

# libnlopt-dev for halcyra_fit; libopenmpi-dev and openmpi-bin for the scan
# and the fit under mpirun; python3-matplotlib for the plot scripts;
# dpkg-dev and file for the Debian package (CPack reads the programs'
# library dependencies with them); pybind11-dev and python3-numpy for the
# Python module, python3-emcee, python3-iminuit, python3-scipy and
# python3-mpi4py (with openmpi-bin) for its examples.
PACKAGES="g++ cmake make pkg-config git python3
libboinc-app-dev liblua5.1-0-dev libpopt-dev libdsfmt-dev
libgtest-dev googletest libbenchmark-dev libnlopt-dev libopenmpi-dev openmpi-bin
python3-matplotlib dpkg-dev file
pybind11-dev python3-pybind11 python3-numpy python3-emcee python3-iminuit python3-scipy python3-mpi4py"

# Extra package sets, chosen by the caller: HALCYRA_SETUP_EXTRA="arm ..."
for extra in ${HALCYRA_SETUP_EXTRA:-}; do
    case "$extra" in
    arm) PACKAGES="$PACKAGES g++-arm-linux-gnueabi qemu-user dpkg-dev util-linux" ;;
    quad) PACKAGES="$PACKAGES libquadmath0" ;;
    fuzz) PACKAGES="$PACKAGES clang libclang-rt-14-dev" ;;
    client) PACKAGES="$PACKAGES boinc-client procps iproute2" ;;
    *)
        echo "setup.sh: unknown extra set '$extra' (known: arm quad fuzz client)" >&2
        exit 2
        ;;
    esac
done

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "setup.sh: dpkg-query or apt-get not found: this script sets up a Debian (or Debian-based) system." >&2
    echo "setup.sh: elsewhere, install the equivalents of these Debian packages by hand:" >&2
    echo "   " $PACKAGES >&2
    exit 1
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

# What to do instead, when this script cannot install.
explain() {
    echo "setup.sh: these Debian packages are missing:$missing" >&2
    echo "setup.sh: $1" >&2
    echo "setup.sh: ask an administrator to run, as root:" >&2
    echo "    apt-get update && apt-get install --no-install-recommends$missing" >&2
    echo "setup.sh: (or run this script as root: su -c '$0'), then run this command again." >&2
    exit 1
}

SUDO=""
if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        explain "installing them needs root, and this user is not root and sudo is not installed."
    fi
    SUDO=sudo
fi

echo "setup.sh: installing:$missing"
if ! $SUDO apt-get update; then
    if [ -n "$SUDO" ]; then
        explain "'sudo apt-get update' failed (is this user allowed to use sudo?)."
    fi
    echo "setup.sh: 'apt-get update' failed; check the network and /etc/apt/sources.list, then run this command again." >&2
    exit 1
fi
if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing; then
    echo "setup.sh: apt-get could not install:$missing" >&2
    echo "setup.sh: this project is built on Debian 12 (bookworm); on another release a package may have another name." >&2
    exit 1
fi
