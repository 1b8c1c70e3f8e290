# `cmake --install build --prefix P`: a complete install that finds everything relative to itself,
# so the prefix can be moved and the build tree removed.
#
#   P/bin/travon                         the application (RUNPATH $ORIGIN/../lib/travon)
#   P/lib/travon/libtravon_commands.so   its other commands, loaded from ../lib/travon
#   P/lib/travon/travon-case-worker      the sweeps' case worker (RUNPATH $ORIGIN)
#   P/lib/travon/libtravon_mex.so        the host services; the loader searches modules/ beside it
#   P/lib/travon/modules/*.so            the modules (TRAVON_MODULES)
#   P/lib/travon/fmu/Travon.so           the library travon fmu puts into an FMU
#   P/share/travon/octave/               the Octave functions with the modules' MEX files
#                                        (addpath of this folder), with an Octave build
#   P/share/travon/scenarios/, examples/ the shipped scenarios and examples
#   P/share/travon/machines/             the shipped machines (the scenarios name them as ../machines/)
#   P/share/travon/tables/               the built-in unit tables as table data files
#   P/lib/python3.X/dist-packages/travon the Python package, with a copy of the host library, the
#                                        modules, the case worker and the commands library inside
#                                        it (bindings/python/CMakeLists.txt)
#
# The build tree has the same layout (CMakeLists.txt), so a program finds its libraries and modules
# the same way in both. Directories outside the build tree that a target links from (Debian's
# HDF5 folder) stay on its RUNPATH.
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH ON)
set(TRAVON_INSTALL_LIBRARY_DIR "lib/travon")
set(TRAVON_INSTALL_SHARE_DIR "share/travon")

set_target_properties(travon PROPERTIES INSTALL_RPATH "$ORIGIN/../${TRAVON_INSTALL_LIBRARY_DIR}")
set_target_properties(travon_commands travon_mex travon_case_worker PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS travon RUNTIME DESTINATION bin)
install(TARGETS travon_case_worker RUNTIME DESTINATION "${TRAVON_INSTALL_LIBRARY_DIR}")
install(TARGETS travon_commands travon_mex LIBRARY DESTINATION "${TRAVON_INSTALL_LIBRARY_DIR}")
foreach(module ${TRAVON_MODULES})
  set_target_properties(${module} PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS ${module} LIBRARY DESTINATION "${TRAVON_INSTALL_LIBRARY_DIR}/modules")
endforeach()
install(TARGETS travon_fmu_library LIBRARY DESTINATION "${TRAVON_INSTALL_LIBRARY_DIR}/fmu")

if(TRAVON_MEX_RUNTIME STREQUAL "octave")
  set(octave_dir "${TRAVON_INSTALL_SHARE_DIR}/octave")
  file(RELATIVE_PATH octave_to_libraries "/${octave_dir}" "/${TRAVON_INSTALL_LIBRARY_DIR}")
  set_target_properties(travon_octave PROPERTIES INSTALL_RPATH "$ORIGIN/${octave_to_libraries}")
  list(TRANSFORM TRAVON_MODULES APPEND _octave OUTPUT_VARIABLE octave_modules)
  install(TARGETS travon_octave travon_run_octave travon_unit_octave travon_sizes_octave
                  ${octave_modules}
          LIBRARY DESTINATION "${octave_dir}")
  file(GLOB octave_help "${PROJECT_SOURCE_DIR}/bindings/octave/*.m")
  install(FILES ${octave_help} DESTINATION "${octave_dir}")
endif()

install(DIRECTORY scenarios/ DESTINATION "${TRAVON_INSTALL_SHARE_DIR}/scenarios")
install(DIRECTORY examples/ DESTINATION "${TRAVON_INSTALL_SHARE_DIR}/examples")
install(DIRECTORY machines/ DESTINATION "${TRAVON_INSTALL_SHARE_DIR}/machines")
install(DIRECTORY "${TRAVON_TABLE_FILES_DIR}/" DESTINATION "${TRAVON_INSTALL_SHARE_DIR}/tables")
