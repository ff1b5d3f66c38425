#!/bin/sh
# Runs a 32-bit ARM program of the cross build under qemu-arm as one
# processor class, with a fixture standing in for /proc/cpuinfo:
#
#   scripts/arm-emulate.sh CPU CPUINFO PROGRAM [ARGS...]
#   e.g. scripts/arm-emulate.sh cortex-a9 tests/data/cpuinfo/cortex-a9.txt build-arm/halcyra_separation --version
#
# qemu-arm shows the program the host's own /proc/cpuinfo, so the run gets a
# private mount namespace in which CPUINFO is bind-mounted over it (needs
# root or an unprivileged user namespace). The C and C++ runtime come from
# the cross toolchain (/usr/arm-linux-gnueabi/lib), the third-party
# libraries from the armel sysroot (HALCYRA_ARM_SYSROOT, default
# build-arm-sysroot), both through LD_LIBRARY_PATH.
#
# Test programs that start other ARM programs (the end-to-end tests, death
# tests) find the emulator command in HALCYRA_TEST_EMULATOR
# (tests/emulated_exec.cpp): qemu-arm passes the execution of a host program
# through, so the child runs under its own qemu-arm, as the same processor
# and in the same namespace.
set -e
if [ $# -lt 3 ]; then
    echo "usage: $0 CPU CPUINFO PROGRAM [ARGS...]" >&2
    exit 2
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cpu=$1
cpuinfo=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
if [ ! -r "$cpuinfo" ]; then
    echo "$0: no cpuinfo fixture $cpuinfo" >&2
    exit 2
fi

# A fork in a multithreaded ARM program (tests that run several children at
# once) copies qemu-arm 7.2 with whatever locks its other threads hold, and
# the child can hang on one of them. Two such locks are avoided here:
# - every absolute file name is translated through the library prefix under
#   a lock; the prefix "/" switches the translation off, and the program is
#   started through the cross toolchain's dynamic loader instead;
# - GLib's slice allocator (used for translated code) has a lock of its own;
#   G_SLICE=always-malloc hands it to malloc, which is safe across fork.
SYSROOT=${HALCYRA_ARM_SYSROOT:-$ROOT/build-arm-sysroot}
CROSS=/usr/arm-linux-gnueabi
LOADER=$CROSS/lib/ld-linux.so.3
QEMU=$(command -v qemu-arm) || {
    echo "$0: qemu-arm not found: install the Debian package qemu-user (HALCYRA_SETUP_EXTRA=arm scripts/setup.sh installs it)" >&2
    exit 2
}
if [ ! -e "$LOADER" ]; then
    echo "$0: no ARM dynamic loader $LOADER (the cross C library): install the Debian package g++-arm-linux-gnueabi (HALCYRA_SETUP_EXTRA=arm scripts/setup.sh installs it)" >&2
    exit 2
fi
command -v unshare >/dev/null 2>&1 || {
    echo "$0: unshare not found: install the Debian package util-linux" >&2
    exit 2
}
QEMU_LD_PREFIX=/
G_SLICE=always-malloc
LD_LIBRARY_PATH=$CROSS/lib:$SYSROOT/usr/lib/arm-linux-gnueabi
HALCYRA_TEST_EMULATOR="$QEMU -cpu $cpu $LOADER"
export QEMU_LD_PREFIX G_SLICE LD_LIBRARY_PATH HALCYRA_TEST_EMULATOR

USERNS=""
if [ "$(id -u)" != 0 ]; then
    USERNS="--map-root-user"
fi
exec unshare --mount $USERNS sh -c 'mount --bind "$2" /proc/cpuinfo && cpu=$1 && shift 2 && exec "$0" -cpu "$cpu" "$@"' \
    "$QEMU" "$cpu" "$cpuinfo" "$LOADER" "$@"
