@ Start-up for test programs on QEMU's mps2-an386 board (Cortex-M4F): the
@ vector table, a reset handler that enables the FPU and copies .data from
@ its load image, then newlib's semihosting start-up (_start), which clears
@ .bss, passes the command line, runs main and exits with its status.
@ Any fault prints a line and ends QEMU with a failure status instead of
@ hanging until the test's time-out.

    .syntax unified
    .cpu cortex-m4
    .thumb

    .section .vectors, "a"
    .align 2
    .globl qemu_vectors
qemu_vectors:
    .word __stack
    .word qemu_reset
    .rept 14                    @ NMI, faults, SVCall, PendSV, SysTick
    .word qemu_fault
    .endr

    .text
    .thumb_func
    .globl qemu_reset
qemu_reset:
    ldr r0, =0xE000ED88         @ CPACR: full access to CP10 and CP11
    ldr r1, [r0]
    orr r1, r1, #(0xF << 20)
    str r1, [r0]
    dsb
    isb
    ldr r0, =__data_load__
    ldr r1, =__data_start__
    ldr r2, =__data_end__
1:  cmp r1, r2
    bhs 2f
    ldr r3, [r0], #4
    str r3, [r1], #4
    b 1b
2:  b _start

    .thumb_func
qemu_fault:
    movs r0, #0x04              @ SYS_WRITE0
    ldr r1, =fault_text
    bkpt 0xAB
    movs r0, #0x18              @ SYS_EXIT
    ldr r1, =0x20024            @ ADP_Stopped_InternalError: QEMU exits with 1
    bkpt 0xAB
3:  b 3b

    .section .rodata
fault_text:
    .asciz "\nCPU fault: test program stopped\n"
