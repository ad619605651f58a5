@ A minimal Cortex-M4 image whose reset handler reads the register at
@ FAULT_ADDRESS (given when it is built): a watchdog register, which the
@ simulated board does not model, or one of a peripheral it never clocked.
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
    ldr r0, =FAULT_ADDRESS
    ldr r1, [r0]
    b .
