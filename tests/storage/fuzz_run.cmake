# Shared by the fuzz run scripts (included; FUZZER, WORK and KEPT given): the
# run's length, the tools it needs, and the run itself from the corpus kept
# in the tree, to which it adds what the run found that is new.
cmake_minimum_required(VERSION 3.20)

# FUZZ_SECONDS: how long the run lasts (25 s when unset).
set(SECONDS 25)
if(DEFINED ENV{FUZZ_SECONDS})
  if(NOT "$ENV{FUZZ_SECONDS}" MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "FUZZ_SECONDS=$ENV{FUZZ_SECONDS}: a number of seconds, 1 or more")
  endif()
  set(SECONDS $ENV{FUZZ_SECONDS})
endif()

# A tool the run needs, found on the PATH or in /usr/sbin and /sbin. Without
# it the run says so and is skipped (the test's skip pattern), or fails in CI.
macro(fuzz_needs var name)
  find_program(${var} ${name} PATHS /usr/sbin /sbin)
  if(NOT ${var})
    if("$ENV{CI}" STREQUAL "true" OR "$ENV{CI}" STREQUAL "1")
      message(FATAL_ERROR "${name} not found: CI runs every test")
    endif()
    message("fuzz run skipped: needs ${name} (apt-get install dosfstools mtools)")
    return()
  endif()
endmacro()

# Fuzzes for SECONDS from KEPT and the seeds in SEEDS, new inputs going to
# WORK/found; then the found inputs that reach what no kept one does join
# KEPT (libFuzzer's merge, files named by their content), so that it grows
# only with new coverage and the next run starts from it.
function(fuzz_run max_len seeds)
  set(found ${WORK}/found)
  file(REMOVE_RECURSE ${found})
  file(MAKE_DIRECTORY ${found} ${KEPT})
  execute_process(
    COMMAND ${FUZZER} -max_total_time=${SECONDS} -max_len=${max_len} -timeout=20 -rss_limit_mb=2048
            -print_final_stats=1 ${found} ${KEPT} ${seeds}
    RESULT_VARIABLE rc)
  get_filename_component(target ${FUZZER} NAME)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${target} failed (${rc}); the crashing input is in the working directory")
  endif()
  file(GLOB before ${KEPT}/*)
  execute_process(
    COMMAND ${FUZZER} -merge=1 -max_len=${max_len} -timeout=20 -rss_limit_mb=2048 ${KEPT} ${found}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${target}: merging the corpus failed (${rc})")
  endif()
  file(GLOB after ${KEPT}/*)
  list(LENGTH before n_before)
  list(LENGTH after n_after)
  math(EXPR added "${n_after} - ${n_before}")
  message("corpus ${KEPT}: ${n_after} inputs, ${added} of them new")
endfunction()
