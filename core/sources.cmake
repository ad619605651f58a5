list(APPEND FW_SOURCES
  ${CMAKE_SOURCE_DIR}/core/main.cpp
  ${CMAKE_SOURCE_DIR}/core/Init.cpp
  ${CMAKE_SOURCE_DIR}/core/Sleep.cpp
  ${CMAKE_SOURCE_DIR}/core/vectors.cpp
  ${CMAKE_SOURCE_DIR}/core/pending.cpp
  ${CMAKE_SOURCE_DIR}/core/deploy.cpp
)
