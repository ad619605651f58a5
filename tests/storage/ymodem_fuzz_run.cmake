# Runs the YMODEM receiver fuzz target (fuzz_run.cmake): makes its card image
# with mkfs.fat and mtools, and a few seed transfers. Variables: FUZZER, WORK,
# KEPT.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz_run.cmake)
set(seeds ${WORK}/seeds)
file(MAKE_DIRECTORY ${seeds})
fuzz_needs(MKFS mkfs.fat)
fuzz_needs(MCOPY mcopy)
fuzz_needs(MMD mmd)
set(ENV{MTOOLS_SKIP_CHECK} 1)
set(img ${WORK}/card.img)
file(REMOVE ${img})
execute_process(COMMAND ${MKFS} -C ${img} 2048 OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${WORK}/kept.txt "a record line the receiver must leave alone\n")
execute_process(COMMAND ${MCOPY} -i ${img} ${WORK}/kept.txt ::/DATA.TXT COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${MCOPY} -i ${img} ${WORK}/kept.txt ::/ERROR.TXT COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${MMD} -i ${img} ::/SUB COMMAND_ERROR_IS_FATAL ANY)

# Seeds in the target's operation format: a file in three packets, a repeated
# block and a pause, a cancel.
function(seed name hex)
  execute_process(COMMAND /usr/bin/python3 -c "import sys; open(sys.argv[1], 'wb').write(bytes.fromhex(sys.argv[2]))"
                          ${seeds}/${name} ${hex} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
# header "f.bin" size "300"
set(h "0305662e62696e03333030")
set(p1 "01010004414243440202000861626364656667680103000378797a")
seed(batch "${h}${p1}040407")
seed(repeat "${h}01010004414243440101000441424344060202000461626364040407")
seed(cancel "${h}05050505")

set(ENV{YMODEM_FUZZ_IMAGE} ${img})
fuzz_run(4096 ${seeds})
