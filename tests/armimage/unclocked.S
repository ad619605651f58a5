@ A minimal Cortex-M4 image whose reset handler reads UART0's data register
@ before enabling the UART's clock: a bus fault on the chip.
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
    ldr r0, =0x4000C000
    ldr r1, [r0]
    b .
