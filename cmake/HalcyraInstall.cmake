# What `cmake --install` puts under the prefix, in the GNU directories, and
# the Debian package CPack makes of it:
#
#   bin/                       the programs and the scripts
#   share/halcyra/examples/    the example workunit, in both parameter formats,
#                              and the Python examples (examples/python/)
#   share/halcyra/scripts/     make_example_stars.py (also linked from bin/)
#                              with the independent reference computation it uses
#   share/doc/halcyra/         the README and the guide, reference and architecture
#   lib/python3/dist-packages/halcyra/   the Python module, where Debian's
#                              python3 finds packages when the prefix is /usr
#
# A program or script of its own folder installs with one line:
#   halcyra_install_programs(TARGET...)   compiled programs
#   halcyra_install_scripts(FILE...)      executable scripts
include(GNUInstallDirs)

set(HALCYRA_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/halcyra")
set(HALCYRA_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/halcyra")
set(HALCYRA_INSTALL_PYTHONDIR "lib/python3/dist-packages" CACHE STRING
    "Where the Python module installs, under the prefix")

function(halcyra_install_programs)
  install(TARGETS ${ARGN} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endfunction()

function(halcyra_install_scripts)
  install(PROGRAMS ${ARGN} DESTINATION "${CMAKE_INSTALL_BINDIR}")
endfunction()

# First of all, whether this user can write there: a system prefix needs
# root, and saying so beats a permission error halfway through.
install(CODE [[
  set(_halcyra_dest "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(_halcyra_probe "${_halcyra_dest}")
  while(NOT EXISTS "${_halcyra_probe}")
    get_filename_component(_halcyra_probe "${_halcyra_probe}" DIRECTORY)
  endwhile()
  execute_process(COMMAND test -w "${_halcyra_probe}" RESULT_VARIABLE _halcyra_writable)
  if(NOT _halcyra_writable EQUAL 0)
    message(FATAL_ERROR "cannot install into ${_halcyra_dest}: ${_halcyra_probe} is not writable by this user. "
                        "Installing into a system prefix needs root (sudo cmake --install build); or install "
                        "elsewhere with --prefix DIR (for instance --prefix $ENV{HOME}/.local).")
  endif()
]])

halcyra_install_programs(halcyra_separation)

install(FILES ${PROJECT_SOURCE_DIR}/examples/astronomy_parameters.txt
              ${PROJECT_SOURCE_DIR}/examples/astronomy_parameters.lua
              ${PROJECT_SOURCE_DIR}/examples/stars.txt
        DESTINATION "${HALCYRA_INSTALL_DATADIR}/examples")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION "${HALCYRA_INSTALL_DOCDIR}")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION "${HALCYRA_INSTALL_DOCDIR}")
# The pictures the README and the guide show, where their links lead.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/python/pictures
        DESTINATION "${HALCYRA_INSTALL_DOCDIR}/examples/python")
if(HALCYRA_BUILD_PYTHON)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/python/posterior.py
                   ${PROJECT_SOURCE_DIR}/examples/python/fit_iminuit.py
                   ${PROJECT_SOURCE_DIR}/examples/python/fit_scipy.py
          DESTINATION "${HALCYRA_INSTALL_DATADIR}/examples/python")
  install(FILES ${PROJECT_SOURCE_DIR}/examples/python/example_support.py
          DESTINATION "${HALCYRA_INSTALL_DATADIR}/examples/python")
endif()

# The star generator imports the reference computation from its own folder:
# both go to share/halcyra/scripts/, and bin/ gets a relative link to the
# generator.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/make_example_stars.py
        DESTINATION "${HALCYRA_INSTALL_DATADIR}/scripts")
install(FILES ${PROJECT_SOURCE_DIR}/scripts/separation_reference.py
        DESTINATION "${HALCYRA_INSTALL_DATADIR}/scripts")
file(RELATIVE_PATH _halcyra_generator "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/halcyra/scripts/make_example_stars.py")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/install-links")
file(CREATE_LINK "${_halcyra_generator}" "${PROJECT_BINARY_DIR}/install-links/make_example_stars.py" SYMBOLIC)
install(FILES "${PROJECT_BINARY_DIR}/install-links/make_example_stars.py" DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The Debian package: its dependencies are the Debian packages of the
# libraries the programs link (dpkg-shlibdeps over the installed programs),
# python3 for the scripts, and matplotlib recommended for the plot scripts
# (the worker and the generator run without it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halcyra-separation)
set(CPACK_PACKAGE_VENDOR "Halcyra")
set(CPACK_PACKAGE_CONTACT "Halcyra developers <halcyra@localhost>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Stellar halo model fit worker (BOINC application) and its tools")
set(CPACK_PACKAGE_DESCRIPTION
    "Integrates a model of the Galaxy's stellar halo over one wedge of the sky, computes the stars' log-likelihood under it and separates the stars into populations; with the example workunit, the model reader, the scan and fit tools and the plot scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
# The Python module's extension is built for one Python minor version, and
# takes numpy arrays; its examples use emcee, iminuit and scipy, and mpi4py
# for several processes.
if(HALCYRA_BUILD_PYTHON)
  math(EXPR _halcyra_python_next "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), python3 (<< ${Python_VERSION_MAJOR}.${_halcyra_python_next}), python3-numpy")
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", python3-emcee, python3-iminuit, python3-scipy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-mpi4py, openmpi-bin")
endif()
include(CPack)
