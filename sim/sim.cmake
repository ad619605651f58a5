# Host build: the firmware as objects, linked into a loadable module for the
# simulator (reloaded at every simulated reset) and into a static library for
# the unit tests; the simulated board's models; the simulator program.
add_library(corvanel_fw STATIC ${FW_OBJECTS})
target_include_directories(corvanel_fw PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(corvanel_fw PUBLIC CORVANEL_BOARD_SIM=1)
target_link_libraries(corvanel_fw PUBLIC m)

add_library(corvanel_firmware MODULE ${FW_OBJECTS})
set_target_properties(corvanel_firmware PROPERTIES PREFIX "lib" OUTPUT_NAME "corvanel-firmware")
target_link_libraries(corvanel_firmware PRIVATE m)
# The module's calls to its own functions bind within it, without the
# procedure linkage table.
target_link_options(corvanel_firmware PRIVATE -Wl,-Bsymbolic-functions)

# The simulator's folders, lowest first: runtime (simulated time, board
# files, messages), peripherals (the chip's own), board (address map,
# interrupts, the world), devices (outside the chip), scenario, program.
set(SIM_SOURCES "")
foreach(folder runtime peripherals board devices scenario program)
  file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/${folder}/*.cpp)
  list(APPEND SIM_SOURCES ${folder_sources})
endforeach()
list(REMOVE_ITEM SIM_SOURCES ${CMAKE_SOURCE_DIR}/sim/program/main.cpp)
add_library(corvanel_simboard STATIC ${SIM_SOURCES})
set_target_properties(corvanel_simboard PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(corvanel_simboard PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/sim)
target_compile_definitions(corvanel_simboard PUBLIC CORVANEL_BOARD_SIM=1)
target_compile_options(corvanel_simboard PRIVATE -Wall -Wextra -Werror)
target_link_libraries(corvanel_simboard PUBLIC util dl)

add_executable(corvanel-sim ${CMAKE_SOURCE_DIR}/sim/program/main.cpp)
target_compile_options(corvanel-sim PRIVATE -Wall -Wextra -Werror)
target_link_libraries(corvanel-sim PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,corvanel_simboard>")
# The firmware module resolves the register-access primitives against the
# simulator executable.
set_target_properties(corvanel-sim PROPERTIES ENABLE_EXPORTS ON)
# --version prints the project's version and, from a git checkout, what
# `git describe` said when the build was configured.
find_package(Git QUIET)
set(CORVANEL_GIT_DESCRIBE "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} RESULT_VARIABLE git_status
                  OUTPUT_VARIABLE git_describe OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(git_status EQUAL 0)
    set(CORVANEL_GIT_DESCRIBE "${git_describe}")
  endif()
endif()
target_compile_definitions(corvanel-sim PRIVATE
  CORVANEL_FIRMWARE_MODULE="$<TARGET_FILE_NAME:corvanel_firmware>"
  CORVANEL_VERSION="${PROJECT_VERSION}" CORVANEL_GIT_DESCRIBE="${CORVANEL_GIT_DESCRIBE}")
add_dependencies(corvanel-sim corvanel_firmware)

# The instruction-level core that runs the ARM image itself (--image), on the
# unicorn engine (Debian package libunicorn-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)
file(GLOB SIM_CPU_SOURCES ${CMAKE_SOURCE_DIR}/sim/cpu/*.cpp)
add_library(corvanel_cpu STATIC ${SIM_CPU_SOURCES})
set_target_properties(corvanel_cpu PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(corvanel_cpu PUBLIC ${CMAKE_SOURCE_DIR}/sim)
# Its hooks run at every executed block: optimised in every build type.
target_compile_options(corvanel_cpu PRIVATE -Wall -Wextra -Werror -O2)
target_link_libraries(corvanel_cpu PUBLIC PkgConfig::UNICORN)
target_link_libraries(corvanel_simboard PUBLIC corvanel_cpu)
set_source_files_properties(${CMAKE_SOURCE_DIR}/sim/program/arm_boot.cpp PROPERTIES COMPILE_OPTIONS -O2)
