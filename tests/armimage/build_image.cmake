# Builds the ARM image in the arm preset's tree (configuring it first when it
# is new), so that the image is built once whatever number of host build
# trees use it.
#   cmake -DSOURCE=... -DBINARY=... -DTOOLCHAIN=... -P build_image.cmake
if(NOT EXISTS ${BINARY}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY}
                          -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCORVANEL_BOARD=arm -DCMAKE_BUILD_TYPE=MinSizeRel
                  RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "configuring the ARM image in ${BINARY} failed")
  endif()
endif()
# Its own jobs, not the calling make's job server.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
                        ${CMAKE_COMMAND} --build ${BINARY} -j ${cores}
                RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "building the ARM image in ${BINARY} failed")
endif()
