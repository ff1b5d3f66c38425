# Third-party libraries, all from Debian's packages: the BOINC application
# library, Lua 5.1, popt and dSFMT (Mersenne exponent 19937).
# Lua and popt come through their pkg-config files as imported targets; the
# BOINC library and dSFMT ship none. With a cross toolchain
# (CMAKE_FIND_ROOT_PATH set to a sysroot, PKG_CONFIG_LIBDIR pointed into it)
# the same searches find the sysroot's copies.

# What is not found ends the configuration with the name of the Debian
# package that has it.
function(halcyra_require_found var package)
  if(NOT ${var})
    if(CMAKE_CROSSCOMPILING)
      set(_how "the armel package ${package} in the sysroot ${CMAKE_FIND_ROOT_PATH}: scripts/arm-sysroot.sh unpacks it")
    else()
      set(_how "install the Debian package ${package} (scripts/setup.sh installs it)")
    endif()
    message(FATAL_ERROR "${var} not found: ${_how}")
  endif()
endfunction()

find_package(PkgConfig)
halcyra_require_found(PKG_CONFIG_FOUND pkg-config)
find_path(BOINC_INCLUDE_DIR boinc_api.h PATH_SUFFIXES boinc)
find_library(BOINC_API_LIBRARY boinc_api)
find_library(BOINC_LIBRARY boinc)
pkg_check_modules(LUA51 IMPORTED_TARGET lua5.1)
pkg_check_modules(POPT IMPORTED_TARGET popt)
find_path(DSFMT_INCLUDE_DIR dSFMT.h)
find_library(DSFMT_LIBRARY NAMES dSFMT-19937)
foreach(_dep BOINC_INCLUDE_DIR:libboinc-app-dev BOINC_API_LIBRARY:libboinc-app-dev BOINC_LIBRARY:libboinc-app-dev
             LUA51_FOUND:liblua5.1-0-dev POPT_FOUND:libpopt-dev
             DSFMT_INCLUDE_DIR:libdsfmt-dev DSFMT_LIBRARY:libdsfmt-dev)
  string(REPLACE ":" ";" _dep "${_dep}")
  halcyra_require_found(${_dep})
endforeach()
find_package(Threads REQUIRED)

# MPI (Debian's libopenmpi-dev) for the scan and the fit on clusters:
# optional, native builds only.
set(HALCYRA_HAVE_MPI OFF)
if(HALCYRA_MPI AND NOT CMAKE_CROSSCOMPILING AND NOT HALCYRA_FUZZ)
  find_package(MPI COMPONENTS C QUIET)
  if(MPI_C_FOUND)
    set(HALCYRA_HAVE_MPI ON)
  else()
    message(STATUS "MPI not found (libopenmpi-dev): halcyra_scan and halcyra_fit run on one machine only")
  endif()
endif()

# What the public headers need (dSFMT, Lua, popt), and the BOINC library on
# its own: its headers have generic names (util.h, parse.h, filesys.h) that
# must not reach a consumer's include path, so only the support library
# (and the tests and harnesses of its host integration) see them.
add_library(halcyra_deps INTERFACE)
target_include_directories(halcyra_deps SYSTEM INTERFACE ${DSFMT_INCLUDE_DIR})
target_compile_definitions(halcyra_deps INTERFACE DSFMT_MEXP=19937)
target_link_libraries(halcyra_deps INTERFACE PkgConfig::LUA51 PkgConfig::POPT ${DSFMT_LIBRARY} Threads::Threads m)

add_library(halcyra_boinc INTERFACE)
target_include_directories(halcyra_boinc SYSTEM INTERFACE ${BOINC_INCLUDE_DIR} ${BOINC_INCLUDE_DIR}/lib)
target_link_libraries(halcyra_boinc INTERFACE ${BOINC_API_LIBRARY} ${BOINC_LIBRARY})

# GoogleTest: the installed package natively; built from Debian's sources
# (/usr/src/googletest) when cross-compiling.
if(HALCYRA_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Newer googletest sources define these aliases themselves.
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  else()
    find_package(GTest)
    halcyra_require_found(GTest_FOUND libgtest-dev)
  endif()
endif()

set(HALCYRA_HAVE_BENCHMARK OFF)
if(HALCYRA_BUILD_BENCH AND NOT CMAKE_CROSSCOMPILING)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    set(HALCYRA_HAVE_BENCHMARK ON)
  endif()
endif()
