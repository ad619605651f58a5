# The TM4C123GH6PGE image: corvanel.elf, corvanel.bin, a map file and a size
# report that fails the build when flash or RAM is exceeded.
add_executable(corvanel.elf ${FW_OBJECTS} ${CMAKE_SOURCE_DIR}/target/startup.cpp ${CMAKE_SOURCE_DIR}/target/syscalls.c
  ${CMAKE_SOURCE_DIR}/target/string_small.c)
target_include_directories(corvanel.elf PRIVATE ${CMAKE_SOURCE_DIR})
# The string functions must stay loops, not become calls to themselves; the
# start-up's word loops over .data and .bss stay word loops, not calls to the
# byte-at-a-time memcpy and memset.
set_source_files_properties(${CMAKE_SOURCE_DIR}/target/string_small.c PROPERTIES
  COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")
set_source_files_properties(${CMAKE_SOURCE_DIR}/target/startup.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-tree-loop-distribute-patterns")
# The firmware's folders are optimised at link time (-flto, firmware.cmake),
# except the chemistry: with its callers in view the compiler could fold a log
# or pow of a constant at build time, correctly rounded, where the C library
# rounds its own way at run time. The files of this target stay out of it:
# the C library calls the string functions and system calls, references the
# link-time pass cannot see.
set_source_files_properties(${CMAKE_SOURCE_DIR}/sampling/chemistry.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR}/sampling PROPERTIES COMPILE_OPTIONS -fno-lto)
target_compile_definitions(corvanel.elf PRIVATE CORVANEL_BOARD_ARM=1)
target_compile_options(corvanel.elf PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${FW_CXX_FLAGS}>
                       $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
target_link_options(corvanel.elf PRIVATE
  -T${CMAKE_SOURCE_DIR}/target/tm4c123gh6pge.ld
  --specs=nano.specs -nostartfiles -flto=auto
  -Wl,-Map=${CMAKE_BINARY_DIR}/corvanel.map -Wl,--print-memory-usage)
set_target_properties(corvanel.elf PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/target/tm4c123gh6pge.ld)
add_custom_command(TARGET corvanel.elf POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary corvanel.elf corvanel.bin
  COMMAND ${CMAKE_COMMAND} -DELF=corvanel.elf -DSIZE=${CMAKE_SIZE} -P ${CMAKE_SOURCE_DIR}/target/size_report.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  BYPRODUCTS ${CMAKE_BINARY_DIR}/corvanel.bin
  COMMENT "corvanel.bin and size report")
