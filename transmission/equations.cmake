# The transmission's equations: table lookup, oil stiffness, held signal blocks, main lines,
# charge circuit and unit operating points. Plain functions on doubles, no host types; compiled
# into the transmission module and, as a static library, into their own tests.
set(TRAVON_TRANSMISSION_EQUATION_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/oil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/oil_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signal_blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charge_circuit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/machine_constants.cpp
)

add_library(travon_transmission_equations STATIC ${TRAVON_TRANSMISSION_EQUATION_SOURCES})
target_include_directories(travon_transmission_equations PUBLIC ${CMAKE_CURRENT_LIST_DIR})
