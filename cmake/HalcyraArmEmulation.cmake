# Tests of the 32-bit ARM cross build, run under user-mode emulation once per
# processor class (scripts/arm-emulate.sh): qemu-arm emulates a processor of
# the class, and a fixture from tests/data/cpuinfo/ with the "Features" line
# such a processor reports stands in for /proc/cpuinfo. A test NAME becomes
# NAME.<class>, labelled with the class, and is told the VFP level the class
# must be detected as (HALCYRA_TEST_EXPECT_VFP_LEVEL). Every one is labelled
# ARM, and with the LABELS given (unit or end-to-end).
#
#   class   qemu CPU    VFP level
#   nofpu   pxa270      0   XScale, no floating-point unit
#   vfp     arm1136     1   VFPv2, 16 double registers
#   vfpv3   cortex-a9   2   VFPv3, 32 double registers
set(HALCYRA_ARM_CLASSES "nofpu:pxa270:0" "vfp:arm1136:1" "vfpv3:cortex-a9:2")

option(HALCYRA_ARM_EMULATION "Register the cross-built tests to run under qemu-arm" ON)
set(HALCYRA_ARM_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/arm-emulate.sh")

# halcyra_add_arm_test(NAME TARGET [LABELS LABEL...] [ARGS...])
function(halcyra_add_arm_test name target)
  cmake_parse_arguments(PARSE_ARGV 2 _arm "" "" "LABELS")
  if(NOT HALCYRA_ARM_EMULATION)
    add_test(NAME ${name} COMMAND ${target} ${_arm_UNPARSED_ARGUMENTS})
    set_tests_properties(${name} PROPERTIES LABELS "ARM;${_arm_LABELS}")
    return()
  endif()
  foreach(_class ${HALCYRA_ARM_CLASSES})
    string(REPLACE ":" ";" _fields ${_class})
    list(GET _fields 0 _label)
    list(GET _fields 1 _cpu)
    list(GET _fields 2 _level)
    add_test(NAME ${name}.${_label}
             COMMAND ${HALCYRA_ARM_EMULATOR} ${_cpu} ${PROJECT_SOURCE_DIR}/tests/data/cpuinfo/${_cpu}.txt
                     $<TARGET_FILE:${target}> ${_arm_UNPARSED_ARGUMENTS})
    set_tests_properties(${name}.${_label} PROPERTIES
      LABELS "ARM;${_label};${_arm_LABELS}"
      ENVIRONMENT "HALCYRA_ARM_SYSROOT=${HALCYRA_ARM_SYSROOT};HALCYRA_TEST_EXPECT_VFP_LEVEL=${_level}")
  endforeach()
endfunction()
