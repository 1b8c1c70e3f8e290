# travon_add_module(<name> SOURCES <files...> [LIBRARIES <targets...>] [DEFINITIONS <defs...>])
#
# Builds a plug-in module named <name> (the S-function name): a shared module
# ${TRAVON_MODULE_DIR}/<name>.so exporting only mexFunction. The entry adapter of host/ is compiled
# into it with the name, so the name appears identically in the name check, the command-line
# structure and the entry's messages.
#
# With TRAVON_MEX_RUNTIME=octave the same sources (with those of the LIBRARIES) are built a second
# time, against GNU Octave's mex.h and without the stand-in library, into the target <name>_octave:
# ${TRAVON_OCTAVE_DIR}/<name>.mex, which Octave loads like any MEX file.
set(TRAVON_MEX_RUNTIME "stand-in" CACHE STRING
  "MEX runtime the modules are also built for: stand-in (only the stand-in) or octave")
set_property(CACHE TRAVON_MEX_RUNTIME PROPERTY STRINGS stand-in octave)
if(NOT TRAVON_MEX_RUNTIME MATCHES "^(stand-in|octave)$")
  message(FATAL_ERROR "TRAVON_MEX_RUNTIME must be stand-in or octave, not '${TRAVON_MEX_RUNTIME}'")
endif()

# The test suites' own modules live here.
set(TRAVON_TESTS_SOURCE_DIR "${PROJECT_SOURCE_DIR}/tests")

if(TRAVON_MEX_RUNTIME STREQUAL "octave")
  find_program(TRAVON_MKOCTFILE mkoctfile REQUIRED)
  find_program(TRAVON_OCTAVE octave REQUIRED)
  execute_process(COMMAND ${TRAVON_MKOCTFILE} -p INCFLAGS
    OUTPUT_VARIABLE octave_incflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(octave_incflags UNIX_COMMAND "${octave_incflags}")
  set(TRAVON_OCTAVE_INCLUDE_DIRS "")
  foreach(flag ${octave_incflags})
    if(flag MATCHES "^-I(.+)$")
      list(APPEND TRAVON_OCTAVE_INCLUDE_DIRS "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # What Octave users add to their path: the modules and the Octave functions of bindings/octave.
  set(TRAVON_OCTAVE_DIR "${CMAKE_BINARY_DIR}/octave")
  message(STATUS "Octave MEX files go to ${TRAVON_OCTAVE_DIR}")
endif()

# travon_add_octave_mex(<target> NAME <function name> SOURCES <files...>)
#
# A MEX file <name>.mex in ${TRAVON_OCTAVE_DIR}, compiled against Octave's mex.h (the modules'
# travon/mex.h then includes it) and linked to no Octave library: its MEX services are those of
# the Octave process that loads it, and it exports only mexFunction.
function(travon_add_octave_mex target)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_NAME}
    PREFIX ""
    SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY "${TRAVON_OCTAVE_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} SYSTEM PRIVATE ${TRAVON_OCTAVE_INCLUDE_DIRS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
  target_compile_definitions(${target} PRIVATE TRAVON_MEX_RUNTIME_OCTAVE)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
endfunction()

# The Octave twin of a module: its sources and those of its libraries (their include folders and
# definitions with them), compiled for Octave; the libraries' own links (the stand-in) are left out.
function(travon_add_octave_module name sources libraries definitions)
  set(all_sources ${sources})
  set(includes "")
  set(library_definitions "")
  foreach(library ${libraries})
    get_target_property(library_dir ${library} SOURCE_DIR)
    get_target_property(library_sources ${library} SOURCES)
    foreach(source ${library_sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${library_dir}")
      list(APPEND all_sources "${source}")
    endforeach()
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(values ${library} ${property})
      if(values)
        list(APPEND includes ${values})
      endif()
    endforeach()
    foreach(property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
      get_target_property(values ${library} ${property})
      if(values)
        list(APPEND library_definitions ${values})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES includes)
  list(REMOVE_DUPLICATES library_definitions)
  travon_add_octave_mex(${name}_octave NAME ${name} SOURCES ${all_sources})
  target_include_directories(${name}_octave PRIVATE ${includes} ${PROJECT_SOURCE_DIR}/host)
  target_compile_definitions(${name}_octave PRIVATE
    TRAVON_SFUNCTION_NAME="${name}" ${definitions} ${library_definitions})
endfunction()

function(travon_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES} ${TRAVON_HOST_ADAPTER_SOURCE})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY "${TRAVON_MODULE_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${name} PRIVATE TRAVON_SFUNCTION_NAME="${name}" ${ARG_DEFINITIONS})
  target_link_libraries(${name} PRIVATE travon_adapter_headers travon_mex ${ARG_LIBRARIES})
  # The system's modules, as against the test suites' own (under tests/), which stay stand-in only.
  cmake_path(IS_PREFIX TRAVON_TESTS_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE in_tests)
  if(NOT in_tests)
    set_property(GLOBAL APPEND PROPERTY TRAVON_DEFINED_MODULES ${name})
  endif()
  if(NOT TRAVON_MEX_RUNTIME STREQUAL "octave")
    return()
  endif()
  if(NOT in_tests)
    set(sources "")
    foreach(source ${ARG_SOURCES})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND sources "${source}")
    endforeach()
    travon_add_octave_module(${name} "${sources};${TRAVON_HOST_ADAPTER_SOURCE}"
                             "${ARG_LIBRARIES}" "${ARG_DEFINITIONS}")
  endif()
endfunction()
