# Per-file floating-point-unit flags for the 32-bit ARM build.
#
# The whole ARM program uses the soft-float calling convention
# (-mfloat-abi=soft). The files listed here are the only ones that touch the
# VFP unit; they are compiled with -mfloat-abi=softfp, which keeps the same
# calling convention, and the -mfpu they need. On other hosts they build
# like every other file. Source properties belong to a directory: every
# directory whose targets compile a listed file includes this file.
set(HALCYRA_VFP_SOURCES
  ${PROJECT_SOURCE_DIR}/src/halcyra_fpu.cpp
  ${PROJECT_SOURCE_DIR}/separation/src/probabilities_arm_vfp.cpp
  ${PROJECT_SOURCE_DIR}/tests/fpu_probes_vfp.cpp
)
set(HALCYRA_VFPV3_SOURCES
  ${PROJECT_SOURCE_DIR}/separation/src/probabilities_arm_vfpv3.cpp
  ${PROJECT_SOURCE_DIR}/tests/fpu_probes_vfpv3.cpp
)

if(HALCYRA_ARM_SOFTFLOAT)
  foreach(_src ${HALCYRA_VFP_SOURCES})
    if(EXISTS ${_src})
      set_source_files_properties(${_src} PROPERTIES COMPILE_OPTIONS "-mfloat-abi=softfp;-mfpu=vfp")
    endif()
  endforeach()
  foreach(_src ${HALCYRA_VFPV3_SOURCES})
    if(EXISTS ${_src})
      set_source_files_properties(${_src} PROPERTIES COMPILE_OPTIONS "-mfloat-abi=softfp;-mfpu=vfpv3")
    endif()
  endforeach()
endif()
