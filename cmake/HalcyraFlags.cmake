# Compiler flags, per target and nothing global, so that the project can
# live inside another (add_subdirectory) without changing its flags.
#
# halcyra::fp_contract carries -ffp-contract=off as a usage requirement:
# no fused multiply-add, since the order and rounding of every product and
# sum is part of the result. The engine links it publicly, so every target
# built on the engine, and every consumer that compiles the inline code of
# its headers, gets it. halcyra_target_flags adds the project's warnings
# (private) and the same contract to one of the project's own targets.
# HALCYRA_WERROR turns every warning into an error; CI sets it through the
# environment (.ci/run), so every build the test scripts configure gets it.
if(DEFINED ENV{HALCYRA_WERROR} AND NOT "$ENV{HALCYRA_WERROR}" STREQUAL "")
  set(_halcyra_werror_default "$ENV{HALCYRA_WERROR}")
else()
  set(_halcyra_werror_default OFF)
endif()
option(HALCYRA_WERROR "Treat compiler warnings as errors" ${_halcyra_werror_default})

add_library(halcyra_fp_contract INTERFACE)
target_compile_options(halcyra_fp_contract INTERFACE -ffp-contract=off)
add_library(halcyra::fp_contract ALIAS halcyra_fp_contract)

# The sanitizer builds, as usage requirements of the engine too (so the
# whole project, and only it, is instrumented).
add_library(halcyra_instrumentation INTERFACE)
if(HALCYRA_FUZZ)
  # A target with HALCYRA_NO_FUZZER_COVERAGE set is instrumented for the
  # sanitizers only, not for the coverage that steers the fuzzer.
  target_compile_options(halcyra_instrumentation INTERFACE
    $<IF:$<BOOL:$<TARGET_PROPERTY:HALCYRA_NO_FUZZER_COVERAGE>>,-fsanitize=address$<COMMA>undefined,-fsanitize=fuzzer-no-link$<COMMA>address$<COMMA>undefined>
    -fno-omit-frame-pointer)
  target_compile_definitions(halcyra_instrumentation INTERFACE HALCYRA_FUZZ_BUILD)
  target_link_options(halcyra_instrumentation INTERFACE -fsanitize=address,undefined)
endif()
if(HALCYRA_SANITIZE)
  target_compile_options(halcyra_instrumentation INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(halcyra_instrumentation INTERFACE -fsanitize=address,undefined)
endif()
if(HALCYRA_TSAN)
  target_compile_options(halcyra_instrumentation INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(halcyra_instrumentation INTERFACE -fsanitize=thread)
endif()

# The invariants the code relies on (HC_INVARIANT, src/halcyra_invariant.h)
# are checked in the instrumented builds; the program itself is built
# without them.
if(HALCYRA_SANITIZE OR HALCYRA_TSAN OR HALCYRA_FUZZ)
  set(_halcyra_invariants_default ON)
else()
  set(_halcyra_invariants_default OFF)
endif()
option(HALCYRA_CHECK_INVARIANTS "Check the invariants the code relies on" ${_halcyra_invariants_default})
if(HALCYRA_CHECK_INVARIANTS)
  target_compile_definitions(halcyra_instrumentation INTERFACE HALCYRA_CHECK_INVARIANTS)
endif()

function(halcyra_target_flags target)
  # -Wdouble-promotion and -Wfloat-conversion: no float or long double
  # slips silently into a double computation; -Wshadow: no name hides
  # another in the numeric code's long functions.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wdouble-promotion -Wfloat-conversion
                         -ffp-contract=off)
  target_link_libraries(${target} PRIVATE halcyra_instrumentation)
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
