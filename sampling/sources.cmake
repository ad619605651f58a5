list(APPEND FW_SOURCES
  ${CMAKE_SOURCE_DIR}/sampling/System.cpp
  ${CMAKE_SOURCE_DIR}/sampling/sysdata.cpp
  ${CMAKE_SOURCE_DIR}/sampling/chemistry.cpp
)

# The chemistry reproduces recorded values to the last bit: no fused
# multiply-add contraction of its single-precision steps.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/sampling/chemistry.cpp APPEND PROPERTY
  COMPILE_OPTIONS -ffp-contract=off)
list(APPEND FW_SOURCES ${CMAKE_SOURCE_DIR}/sampling/housekeeping.cpp)
list(APPEND FW_SOURCES ${CMAKE_SOURCE_DIR}/sampling/record.cpp ${CMAKE_SOURCE_DIR}/sampling/sample.cpp)
list(APPEND FW_SOURCES ${CMAKE_SOURCE_DIR}/sampling/wait_limit.cpp)
