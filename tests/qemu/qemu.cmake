# Portable firmware modules tested on the target's arithmetic: a test program
# is cross-compiled for a Cortex-M4F with the ARM image's flags, linked for
# QEMU's mps2-an386 board with newlib's semihosting library, and run as a
# CTest test of the host build. The program prints its results through
# semihosting and ends with its exit status (0: all passed).
#
# corvanel_add_qemu_test(<name>
#     SOURCES <file>...          test program and the modules under test (.cpp, .c, .S)
#     [INCLUDE_DIRS <dir>...]    the source root is always on the include path
#     [DEFINITIONS <def>...]     e.g. FOO=1
#     [COMPILE_OPTIONS <opt>...] on top of the firmware's flags
#     [TIMEOUT <seconds>])       default 300
#
# A source's COMPILE_OPTIONS property set by the firmware's sources.cmake (in
# the top-level directory) applies here too, as it does in the ARM image.
# Without arm-none-eabi-g++ or qemu-system-arm the test is still registered:
# it says what it lacks and is skipped, or fails in CI (CI=true).

include_guard(GLOBAL)

find_program(CORVANEL_ARM_GXX arm-none-eabi-g++)
find_program(CORVANEL_ARM_GCC arm-none-eabi-gcc)
find_program(CORVANEL_QEMU_ARM qemu-system-arm)

set(CORVANEL_QEMU_DIR ${CMAKE_CURRENT_LIST_DIR})

# CPU flags: the ones the cross toolchain file gives the ARM image.
set(_qemu_cpu_flags "-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16")
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/arm-none-eabi.cmake _qemu_cpu_line
     REGEX "^set\\(CORVANEL_CPU_FLAGS \"[^\"]*\"\\)")
if(_qemu_cpu_line MATCHES "\"([^\"]*)\"")
  set(_qemu_cpu_flags "${CMAKE_MATCH_1}")
else()
  message(WARNING "qemu tests: CORVANEL_CPU_FLAGS not found in cmake/arm-none-eabi.cmake; "
                  "using ${_qemu_cpu_flags}")
endif()
separate_arguments(CORVANEL_QEMU_CPU_FLAGS UNIX_COMMAND "${_qemu_cpu_flags}")

# The rest of the ARM image's flags: the toolchain file's sections, MinSizeRel,
# the language standards and the firmware's own flags.
set(CORVANEL_QEMU_COMMON_FLAGS ${CORVANEL_QEMU_CPU_FLAGS} -ffunction-sections -fdata-sections
    -Os -DNDEBUG)
if(DEFINED FW_CXX_FLAGS)
  set(_qemu_fw_flags ${FW_CXX_FLAGS})
else()
  set(_qemu_fw_flags -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit
      -Wall -Wextra -Werror)
endif()
if(CMAKE_CXX_EXTENSIONS OR NOT DEFINED CMAKE_CXX_EXTENSIONS)
  set(_qemu_std gnu)
else()
  set(_qemu_std c)
endif()
if(DEFINED CMAKE_CXX_STANDARD)
  set(_qemu_cxx_std ${CMAKE_CXX_STANDARD})
else()
  set(_qemu_cxx_std 17)
endif()
if(DEFINED CMAKE_C_STANDARD)
  set(_qemu_c_std ${CMAKE_C_STANDARD})
else()
  set(_qemu_c_std 11)
endif()
set(CORVANEL_QEMU_CXX_FLAGS -std=${_qemu_std}++${_qemu_cxx_std} ${_qemu_fw_flags})
set(CORVANEL_QEMU_C_FLAGS -std=${_qemu_std}${_qemu_c_std} -Wall -Wextra -Werror)

function(corvanel_add_qemu_test name)
  cmake_parse_arguments(PARSE_ARGV 1 Q "" "TIMEOUT"
                        "SOURCES;INCLUDE_DIRS;DEFINITIONS;COMPILE_OPTIONS")
  if(NOT CORVANEL_ARM_GXX OR NOT CORVANEL_ARM_GCC OR NOT CORVANEL_QEMU_ARM)
    message(STATUS "qemu test ${name} skipped: needs arm-none-eabi-gcc, arm-none-eabi-g++ "
                   "and qemu-system-arm")
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/missing_tool.sh
             "arm-none-eabi-gcc, arm-none-eabi-g++ and qemu-system-arm")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS qemu)
    return()
  endif()
  if(NOT Q_SOURCES)
    message(FATAL_ERROR "corvanel_add_qemu_test(${name}): no SOURCES")
  endif()
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 300)
  endif()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.qemu)
  file(MAKE_DIRECTORY ${dir})
  set(elf ${dir}/${name}.elf)
  set(ld ${CORVANEL_QEMU_DIR}/mps2-an386.ld)

  set(flags ${CORVANEL_QEMU_COMMON_FLAGS} -I${CMAKE_SOURCE_DIR})
  foreach(inc ${Q_INCLUDE_DIRS})
    get_filename_component(inc ${inc} ABSOLUTE)
    list(APPEND flags -I${inc})
  endforeach()
  foreach(def ${Q_DEFINITIONS})
    list(APPEND flags -D${def})
  endforeach()

  set(objs "")
  foreach(src ${CORVANEL_QEMU_DIR}/startup.S ${Q_SOURCES})
    get_filename_component(src ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(MAKE_C_IDENTIFIER "${rel}" id)
    set(obj ${dir}/${id}.o)
    get_filename_component(ext ${src} LAST_EXT)
    if(ext STREQUAL ".S")
      set(cc ${CORVANEL_ARM_GCC})
      set(lang_flags ${CORVANEL_QEMU_CPU_FLAGS})
    elseif(ext STREQUAL ".c")
      set(cc ${CORVANEL_ARM_GCC})
      set(lang_flags ${flags} ${CORVANEL_QEMU_C_FLAGS})
    else()
      set(cc ${CORVANEL_ARM_GXX})
      set(lang_flags ${flags} ${CORVANEL_QEMU_CXX_FLAGS})
    endif()
    get_source_file_property(src_opts ${src} DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
    if(NOT src_opts)
      set(src_opts "")
    endif()
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${cc} ${lang_flags} ${src_opts} ${Q_COMPILE_OPTIONS} -MD -MF ${obj}.d
              -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Cortex-M4F ${name}: ${rel}"
      VERBATIM COMMAND_EXPAND_LISTS)
    list(APPEND objs ${obj})
  endforeach()

  add_custom_command(
    OUTPUT ${elf}
    COMMAND ${CORVANEL_ARM_GXX} ${CORVANEL_QEMU_CPU_FLAGS} --specs=rdimon.specs -T ${ld}
            -Wl,--gc-sections -Wl,-Map=${dir}/${name}.map ${objs} -o ${elf}
    DEPENDS ${objs} ${ld}
    COMMENT "Linking Cortex-M4F test image ${name}.elf"
    VERBATIM COMMAND_EXPAND_LISTS)
  add_custom_target(${name}_image ALL DEPENDS ${elf})

  # -monitor none and -serial none keep QEMU off the terminal; semihosting
  # still writes to standard output.
  add_test(NAME ${name}
           COMMAND ${CORVANEL_QEMU_ARM} -M mps2-an386 -nographic -monitor none -serial none
                   -semihosting-config enable=on,target=native,arg=${name} -kernel ${elf})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${Q_TIMEOUT} LABELS qemu)
endfunction()
