file(GLOB _frontend_sources ${CMAKE_SOURCE_DIR}/frontend/*.cpp)
list(APPEND FW_SOURCES ${_frontend_sources})
