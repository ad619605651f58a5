// Cortex-M4F core peripherals: interrupt controller, system tick, FPU.
#include "chip/chip.h"
#include "chip/hw.h"

// Controls interrupts, the system tick and the FPU through the core's own registers. Interrupts go
// by vector number: the tick has its own enable bit, and numbers from 16 up select a bit in 32-bit
// NVIC words, so 53 becomes 37, which is word 1, bit 5.
void IntEnable(uint32_t n) {
    if (n == FAULT_SYSTICK) hw_set(NVIC_ST_CTRL, NVIC_ST_CTRL_INTEN);
    else if (n >= 16) hw_write(NVIC_EN0 + 4 * ((n - 16) / 32), 1u << ((n - 16) % 32));
}
void IntDisable(uint32_t n) {
    if (n == FAULT_SYSTICK) hw_clear(NVIC_ST_CTRL, NVIC_ST_CTRL_INTEN);
    else if (n >= 16) hw_write(NVIC_DIS0 + 4 * ((n - 16) / 32), 1u << ((n - 16) % 32));
}
bool IntMasterDisable(void) { return hw_irq_disable(); }
bool IntMasterEnable(void) {
    // Masking first reveals the earlier mask state; interrupts end up enabled either way.
    const bool was_masked = hw_irq_disable();
    hw_irq_enable();
    return was_masked;
}

// The count includes zero, so a period of 4000 loads 3999.
void SysTickPeriodSet(uint32_t period) { hw_write(NVIC_ST_RELOAD, period - 1); }
// CLK_SRC clear: the PIOSC divided by four.
void SysTickEnable(void) { hw_write(NVIC_ST_CTRL, (hw_read(NVIC_ST_CTRL) & ~NVIC_ST_CTRL_CLK_SRC) | NVIC_ST_CTRL_ENABLE); }
void SysTickIntEnable(void) { hw_set(NVIC_ST_CTRL, NVIC_ST_CTRL_INTEN); }
void SysTickIntDisable(void) { hw_clear(NVIC_ST_CTRL, NVIC_ST_CTRL_INTEN); }

void FPUEnable(void) { hw_set(NVIC_CPAC, 0xFu << 20); }  // full access to CP10 and CP11
void FPULazyStackingEnable(void) { hw_set(NVIC_FPCC, NVIC_FPCC_ASPEN | NVIC_FPCC_LSPEN); }

void IntWakeArm(uint32_t n) {
    if (n >= 16) hw_write(NVIC_UNPEND0 + 4 * ((n - 16) / 32), 1u << ((n - 16) % 32));
    hw_set(NVIC_SYS_CTRL, NVIC_SYS_CTRL_SEVONPEND);
}
