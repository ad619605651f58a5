@ A minimal Cortex-M4 image whose reset handler reads a watchdog register,
@ which the simulated board does not model.
    .syntax unified
    .cpu cortex-m4
    .thumb
    .text
vectors:
    .word 0x20008000
    .word reset
    .thumb_func
    .global reset
reset:
    movs r7, #42
    ldr r0, =0x40000000
    ldr r1, [r0]
    b .
