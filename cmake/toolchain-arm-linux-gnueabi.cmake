# Cross toolchain for the 32-bit ARM target: ARMv5TE, soft-float calling
# convention throughout (-mfloat-abi=soft). The files that use the VFP unit
# get their own flags in cmake/HalcyraFpuSources.cmake.
#
#   scripts/arm-sysroot.sh
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabi.cmake
#
# The third-party libraries come from the armel sysroot that
# scripts/arm-sysroot.sh unpacks (default build-arm-sysroot/ beside this
# directory; HALCYRA_ARM_SYSROOT in the environment or the cache overrides
# it). The C and C++ runtime is the cross toolchain's own.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

if(NOT HALCYRA_ARM_SYSROOT)
  if(DEFINED ENV{HALCYRA_ARM_SYSROOT})
    set(HALCYRA_ARM_SYSROOT "$ENV{HALCYRA_ARM_SYSROOT}")
  else()
    get_filename_component(HALCYRA_ARM_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build-arm-sysroot" ABSOLUTE)
  endif()
endif()
set(HALCYRA_ARM_SYSROOT "${HALCYRA_ARM_SYSROOT}" CACHE PATH "armel sysroot with the third-party libraries")
# try_compile projects read this file again; hand them the same sysroot.
set(ENV{HALCYRA_ARM_SYSROOT} "${HALCYRA_ARM_SYSROOT}")

# Only the sysroot for libraries and headers; programs are the host's.
set(CMAKE_FIND_ROOT_PATH "${HALCYRA_ARM_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_LIBDIR} "${HALCYRA_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${HALCYRA_ARM_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${HALCYRA_ARM_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# Debian keeps per-architecture headers (Lua's lua5.1-deb-multiarch.h) in
# include/<triplet>, which the cross compiler does not search on its own.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${HALCYRA_ARM_SYSROOT}/usr/include/arm-linux-gnueabi")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${HALCYRA_ARM_SYSROOT}/usr/include/arm-linux-gnueabi")

# libboinc was built with 64-bit file offsets (its config.h says so); the
# app's view of off_t and struct stat must match it.
# -Wno-psabi: GCC notes that GCC 7.1 changed how some C++ library types are
# passed on ARM; everything here is built by the same compiler.
set(CMAKE_C_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -D_FILE_OFFSET_BITS=64 -Wno-psabi")

# Dynamic link: Debian's libboinc_api.a is empty, so the API comes from the
# shared library. The sysroot libraries' own dependencies are found through
# -rpath-link; at run time LD_LIBRARY_PATH points at the same directory.
set(_halcyra_arm_libdir "${HALCYRA_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_halcyra_arm_libdir}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_halcyra_arm_libdir}")

# Per-file VFP flags (cmake/HalcyraFpuSources.cmake).
set(HALCYRA_ARM_SOFTFLOAT ON CACHE BOOL "32-bit ARM soft-float build with per-file VFP code" FORCE)
