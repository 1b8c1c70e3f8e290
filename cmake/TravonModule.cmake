# travon_add_module(<name> SOURCES <files...> [LIBRARIES <targets...>] [DEFINITIONS <defs...>])
#
# Builds a plug-in module named <name> (the S-function name): a shared module
# ${TRAVON_MODULE_DIR}/<name>.so exporting only mexFunction. The entry adapter of host/ is compiled
# into it with the name, so the name appears identically in the name check, the command-line
# structure and the entry's messages.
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
endfunction()
