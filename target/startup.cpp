// Reset entry and run-time start of the TM4C123 image: copy .data, zero
// .bss, enable the FPU, call main.
#include <stdint.h>
#include <string.h>

extern "C" {
extern uint32_t _data_load, _data_start, _data_end, _bss_start, _bss_end;
int main(void);
void ResetISR(void);
}

extern "C" __attribute__((noreturn, used)) void ResetISR(void) {
    uint32_t *src = &_data_load;
    for (uint32_t *dst = &_data_start; dst < &_data_end;) *dst++ = *src++;
    for (uint32_t *dst = &_bss_start; dst < &_bss_end;) *dst++ = 0;
    // Full access to the FPU (CP10, CP11) before any floating-point code runs.
    *(volatile uint32_t *)0xE000ED88u |= 0xFu << 20;
    __asm volatile("dsb\n\tisb" ::: "memory");
    main();
    for (;;) {
    }
}
