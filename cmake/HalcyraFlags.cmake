# Compiler flags every target gets. No fused multiply-add: the order and
# rounding of every product and sum is part of the result.
# HALCYRA_WERROR turns every warning into an error; CI sets it through the
# environment (.ci/run), so every build the test scripts configure gets it.
if(DEFINED ENV{HALCYRA_WERROR} AND NOT "$ENV{HALCYRA_WERROR}" STREQUAL "")
  set(_halcyra_werror_default "$ENV{HALCYRA_WERROR}")
else()
  set(_halcyra_werror_default OFF)
endif()
option(HALCYRA_WERROR "Treat compiler warnings as errors" ${_halcyra_werror_default})

function(halcyra_target_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
  if(HALCYRA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # The sanitizers' instrumentation makes GCC's flow analysis report
    # "maybe uninitialized" inside the standard library (<regex>); those
    # stay warnings there.
    if(HALCYRA_SANITIZE)
      target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
    endif()
  endif()
endfunction()

# Some GCC versions fold contractions at -O levels even without -ffp-contract;
# keep it off globally too, for code compiled outside halcyra_target_flags.
string(APPEND CMAKE_C_FLAGS " -ffp-contract=off")
string(APPEND CMAKE_CXX_FLAGS " -ffp-contract=off")
