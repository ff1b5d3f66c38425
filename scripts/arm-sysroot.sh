#!/bin/sh
# Builds the armel sysroot the 32-bit ARM build links against: Debian's armel
# packages of the BOINC application library, Lua 5.1, popt and dSFMT,
# unpacked with dpkg -x (installing them through multiarch would clash with
# this machine's own versions of the same packages). The C and C++ runtime
# come from the cross toolchain (/usr/arm-linux-gnueabi).
#
# Usage: scripts/arm-sysroot.sh [DIR]   (default: build-arm-sysroot, or
# $HALCYRA_ARM_SYSROOT). Idempotent: a sysroot unpacked from the same package
# list is left as it is.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SYSROOT=${1:-${HALCYRA_ARM_SYSROOT:-$ROOT/build-arm-sysroot}}

# What the app links and loads at run time. libboinc_api and libboinc need
# only the C/C++ runtime; libssl3 and libjpeg62 (dependencies of the
# packages) serve only libboinc_crypt and libboinc_graphics2, which the app
# does not use.
PACKAGES="libboinc-app-dev libboinc-app7 libboinc7
liblua5.1-0-dev liblua5.1-0
libpopt-dev libpopt0
libdsfmt-dev libdsfmt-19937-1"

STAMP="$SYSROOT/.packages"
WANT=$(echo $PACKAGES)
if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$WANT" ] &&
   [ -e "$SYSROOT/usr/lib/arm-linux-gnueabi/libboinc_api.so" ]; then
    exit 0
fi

for tool in apt-get dpkg; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "arm-sysroot.sh: $tool not found: the armel sysroot is made from Debian's packages, on a Debian system" >&2
        exit 1
    fi
done

SUDO=""
if [ "$(id -u)" != 0 ]; then
    SUDO=sudo
fi

# apt-get download of :armel packages needs the armel package lists; adding
# the architecture installs nothing.
if ! dpkg --print-foreign-architectures | grep -qx armel; then
    if [ -n "$SUDO" ] && ! command -v sudo >/dev/null 2>&1; then
        echo "arm-sysroot.sh: the armel package lists are missing, and adding them needs root (this user is not root and sudo is not installed)." >&2
        echo "arm-sysroot.sh: ask an administrator to run, as root:" >&2
        echo "    dpkg --add-architecture armel && apt-get update" >&2
        echo "arm-sysroot.sh: then run this command again." >&2
        exit 1
    fi
    $SUDO dpkg --add-architecture armel
    $SUDO apt-get update
fi

DEBS="$SYSROOT.debs"
rm -rf "$SYSROOT" "$DEBS"
mkdir -p "$DEBS"
list=""
for p in $PACKAGES; do
    list="$list $p:armel"
done
# Downloaded as the caller: apt's _apt sandbox user may not be allowed to
# write into the build tree.
(cd "$DEBS" && apt-get download -o APT::Sandbox::User=root $list) || {
    echo "arm-sysroot.sh: apt-get download failed; running apt-get update and trying again" >&2
    $SUDO apt-get update
    (cd "$DEBS" && apt-get download -o APT::Sandbox::User=root $list)
}

mkdir -p "$SYSROOT"
for deb in "$DEBS"/*.deb; do
    dpkg -x "$deb" "$SYSROOT"
done
rm -rf "$DEBS"
echo "$WANT" > "$STAMP"
echo "arm-sysroot.sh: armel sysroot ready in $SYSROOT"
