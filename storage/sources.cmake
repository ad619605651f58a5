file(GLOB _storage_sources ${CMAKE_SOURCE_DIR}/storage/*.cpp)
list(APPEND FW_SOURCES ${_storage_sources})
