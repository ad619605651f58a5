# The firmware's folders, one library target each. A folder declares the
# folders it builds on (DEPENDS) and the headers that are its own business
# (PRIVATE_HEADERS); tests/layering checks every include against these
# declarations. The board files (target/target.cmake, sim/sim.cmake) link the
# objects of all folders in CORVANEL_FW_FOLDERS.

# Flags every firmware translation unit gets, on both boards. The chemistry
# reproduces recorded values to the last bit, so no single-precision step may
# be fused into a multiply-add anywhere in the firmware.
set(FW_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-use-cxa-atexit -ffp-contract=off -Wall -Wextra -Werror)

if(CORVANEL_BOARD STREQUAL "arm")
  set(FW_BOARD_DEFINITION CORVANEL_BOARD_ARM=1)
  # The image is optimised across files at link time (target/target.cmake);
  # the debug information lets tools/size_table.py share its bytes out by
  # folder and adds nothing to the image. Inlining every function called once
  # (the menus into main) and jump tables for switches both cost flash here.
  set(FW_BOARD_FLAGS -flto -g -fno-inline-functions-called-once -fno-jump-tables)
else()
  set(FW_BOARD_DEFINITION CORVANEL_BOARD_SIM=1)
  # -fno-gnu-unique lets the simulator's firmware module really unload, so
  # every reset starts from fresh statics. Nothing interposes the firmware's
  # own functions: calls within it may be direct and inlined.
  set(FW_BOARD_FLAGS -fno-gnu-unique -fvisibility=default -fno-semantic-interposition)
endif()

set(CORVANEL_FW_FOLDERS "" CACHE INTERNAL "firmware folders, lowest layer first")

# corvanel_firmware_folder(<folder> [DEPENDS <folder>...] [PRIVATE_HEADERS <file>...])
function(corvanel_firmware_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 F "" "" "DEPENDS;PRIVATE_HEADERS")
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  set(_target fw_${folder})
  add_library(${_target} OBJECT ${_sources})
  # Position-independent only for the simulator's loadable module: the ARM
  # image has no loader, and its start-up initialises no global offset table.
  if(NOT CORVANEL_BOARD STREQUAL "arm")
    set_target_properties(${_target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  target_include_directories(${_target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${_target} PUBLIC ${FW_BOARD_DEFINITION})
  target_compile_options(${_target} PRIVATE ${FW_CXX_FLAGS} ${FW_BOARD_FLAGS})
  foreach(_dep ${F_DEPENDS})
    target_link_libraries(${_target} PUBLIC fw_${_dep})
  endforeach()
  set(CORVANEL_FW_FOLDERS ${CORVANEL_FW_FOLDERS} ${folder} CACHE INTERNAL "")
endfunction()
