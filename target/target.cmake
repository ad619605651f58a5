# The TM4C123GH6PGE image: corvanel.elf, corvanel.bin, a map file and a size
# report that fails the build when flash or RAM is exceeded.
add_executable(corvanel.elf ${FW_OBJECTS} ${CMAKE_SOURCE_DIR}/target/startup.cpp ${CMAKE_SOURCE_DIR}/target/syscalls.c
  ${CMAKE_SOURCE_DIR}/target/string_small.c)
target_include_directories(corvanel.elf PRIVATE ${CMAKE_SOURCE_DIR})
# The string functions must stay loops, not become calls to themselves.
set_source_files_properties(${CMAKE_SOURCE_DIR}/target/string_small.c PROPERTIES
  COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")
target_compile_definitions(corvanel.elf PRIVATE CORVANEL_BOARD_ARM=1)
target_compile_options(corvanel.elf PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${FW_CXX_FLAGS}>
                       $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
target_link_options(corvanel.elf PRIVATE
  -T${CMAKE_SOURCE_DIR}/target/tm4c123gh6pge.ld
  --specs=nano.specs -nostartfiles
  -Wl,-Map=${CMAKE_BINARY_DIR}/corvanel.map -Wl,--print-memory-usage)
set_target_properties(corvanel.elf PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/target/tm4c123gh6pge.ld)
add_custom_command(TARGET corvanel.elf POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary corvanel.elf corvanel.bin
  COMMAND ${CMAKE_COMMAND} -DELF=corvanel.elf -DSIZE=${CMAKE_SIZE} -P ${CMAKE_SOURCE_DIR}/target/size_report.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  BYPRODUCTS ${CMAKE_BINARY_DIR}/corvanel.bin
  COMMENT "corvanel.bin and size report")
