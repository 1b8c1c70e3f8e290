# Runs GENERATOR into OUTPUT and compares every file it writes with the one in COMMITTED.
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${result}")
endif()
file(GLOB generated RELATIVE ${OUTPUT} ${OUTPUT}/*.cpp)
if(NOT generated)
  message(FATAL_ERROR "the generator wrote no table")
endif()
foreach(name ${generated})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${COMMITTED}/${name} differs from the generator's output ${OUTPUT}/${name}; "
                        "run travon-tablegen unit_model/tables and commit the result")
  endif()
endforeach()
