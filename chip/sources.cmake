file(GLOB _chip_sources ${CMAKE_SOURCE_DIR}/chip/*.cpp)
list(APPEND FW_SOURCES ${_chip_sources})
