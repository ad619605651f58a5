file(GLOB _console_sources ${CMAKE_SOURCE_DIR}/console/*.cpp)
list(APPEND FW_SOURCES ${_console_sources})
