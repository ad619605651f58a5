// System control: clock tree, peripheral clock gating, reset and readiness.
#include "chip/chip.h"
#include "chip/hw.h"

static uint32_t periph_reg(uint32_t group, uint32_t periph) {
    return SYSCTL_BASE + group + 4 * (periph >> 8);
}
static uint32_t periph_bit(uint32_t periph) { return 1u << (periph & 0xFF); }

// The raw interrupt status bits are latched until cleared: clear `bit`
// before starting what sets it.
static void clear_status(uint32_t bit) { hw_write(SYSCTL_BASE + SYSCTL_MISC, bit); }

// Polls the raw interrupt status for `bit`, a bounded number of times.
static bool wait_status(uint32_t bit) {
    for (uint32_t n = 0; n < HW_POLL_LIMIT; n++) {
        if (hw_read(SYSCTL_BASE + SYSCTL_RIS) & bit) return true;
        hw_idle();
    }
    return false;
}

void SysCtlClockSet(uint32_t config) {
    // Run from the oscillator while the PLL is reprogrammed; the PLL is off
    // until then, so that its lock is a fresh one.
    // A disabled main oscillator is not the source meanwhile.
    uint32_t rcc = hw_read(SYSCTL_BASE + SYSCTL_RCC);
    rcc |= SYSCTL_RCC_BYPASS | SYSCTL_RCC_PWRDN;
    rcc &= ~SYSCTL_RCC_USESYSDIV;
    if (rcc & SYSCTL_RCC_MOSCDIS) rcc = (rcc & ~SYSCTL_RCC_OSCSRC_M) | SYSCTL_OSC_INT;
    hw_write(SYSCTL_BASE + SYSCTL_RCC, rcc);
    // RCC alone governs the clock from here: a debugger's or a boot loader's
    // reset may have left RCC2 in use (it survives all but a power-on reset).
    const uint32_t rcc2 = hw_read(SYSCTL_BASE + SYSCTL_RCC2);
    hw_write(SYSCTL_BASE + SYSCTL_RCC2, (rcc2 | SYSCTL_RCC2_BYPASS2) & ~SYSCTL_RCC2_USERCC2);

    // The main oscillator is powered up before anything runs from it. One
    // that never comes up leaves the chip on the internal oscillator rather
    // than hanging start-up.
    const bool use_main = (config & SYSCTL_RCC_OSCSRC_M) == SYSCTL_OSC_MAIN;
    if (use_main && (rcc & SYSCTL_RCC_MOSCDIS)) {
        clear_status(SYSCTL_RIS_MOSCPUPRIS);
        rcc &= ~SYSCTL_RCC_MOSCDIS;
        hw_write(SYSCTL_BASE + SYSCTL_RCC, rcc);
        if (!wait_status(SYSCTL_RIS_MOSCPUPRIS)) return;
    }

    rcc &= ~(SYSCTL_RCC_XTAL_M | SYSCTL_RCC_OSCSRC_M | SYSCTL_RCC_SYSDIV_M);
    rcc |= config & (SYSCTL_RCC_XTAL_M | SYSCTL_RCC_OSCSRC_M | SYSCTL_RCC_SYSDIV_M);
    const bool use_pll = (config & SYSCTL_RCC_BYPASS) == 0;
    if (use_pll) {
        clear_status(SYSCTL_RIS_PLLLRIS);
        rcc &= ~SYSCTL_RCC_PWRDN;
    }
    hw_write(SYSCTL_BASE + SYSCTL_RCC, rcc);

    if (use_pll) {
        // The PLL locks within about 0.5 ms; a PLL that never locks leaves the
        // chip on the oscillator rather than hanging start-up.
        if (!wait_status(SYSCTL_RIS_PLLLRIS)) return;
        rcc &= ~SYSCTL_RCC_BYPASS;
    }
    rcc |= config & SYSCTL_RCC_USESYSDIV;
    hw_write(SYSCTL_BASE + SYSCTL_RCC, rcc);
}

uint32_t SysCtlClockGet(void) {
    const uint32_t rcc = hw_read(SYSCTL_BASE + SYSCTL_RCC);
    uint32_t clk = 16000000;  // 16 MHz crystal or precision internal oscillator
    if (!(rcc & SYSCTL_RCC_BYPASS)) clk = 200000000;  // PLL output after its fixed /2
    if (rcc & SYSCTL_RCC_USESYSDIV) clk /= ((rcc & SYSCTL_RCC_SYSDIV_M) >> SYSCTL_RCC_SYSDIV_S) + 1;
    return clk;
}

bool SysCtlPeripheralPresent(uint32_t p) {
    return (hw_read(periph_reg(SYSCTL_PP_BASE, p)) & periph_bit(p)) != 0;
}
void SysCtlPeripheralEnable(uint32_t p) { hw_set(periph_reg(SYSCTL_RCGC_BASE, p), periph_bit(p)); }
void SysCtlPeripheralDisable(uint32_t p) { hw_clear(periph_reg(SYSCTL_RCGC_BASE, p), periph_bit(p)); }
bool SysCtlPeripheralReady(uint32_t p) {
    return (hw_read(periph_reg(SYSCTL_PR_BASE, p)) & periph_bit(p)) != 0;
}
void SysCtlPeripheralReset(uint32_t p) {
    hw_set(periph_reg(SYSCTL_SR_BASE, p), periph_bit(p));
    SysCtlDelay(16);
    hw_clear(periph_reg(SYSCTL_SR_BASE, p), periph_bit(p));
}

// The one busy-wait loop of the image, never inlined: its three cycles per
// count stay the same wherever it is called from, and a profiler or the
// simulated board can tell the time spent in fixed delays by its address.
__attribute__((noinline)) void SysCtlDelay(uint32_t count) {
    if (count) hw_delay(count);
}

void SysCtlDelayMs(uint32_t ms) { SysCtlDelay(ms * SYSCTL_DELAY_PER_MS); }

bool SysCtlPeripheralReadyWait(uint32_t p) {
    for (uint32_t n = 0; n < HW_POLL_LIMIT; n++) {
        if (SysCtlPeripheralReady(p)) return true;
        hw_idle();
    }
    return false;
}

void SysCtlGPIOAHBEnableAll(void) { hw_set(SYSCTL_BASE + SYSCTL_GPIOHBCTL, SYSCTL_GPIOHBCTL_PORTS); }

void SysCtlPeripheralClockGating(bool enable) {
    if (enable) hw_set(SYSCTL_BASE + SYSCTL_RCC, SYSCTL_RCC_ACG);
    else hw_clear(SYSCTL_BASE + SYSCTL_RCC, SYSCTL_RCC_ACG);
}
void SysCtlPeripheralSleepEnable(uint32_t p) { hw_set(periph_reg(SYSCTL_SCGC_BASE, p), periph_bit(p)); }
void SysCtlPeripheralSleepDisable(uint32_t p) { hw_clear(periph_reg(SYSCTL_SCGC_BASE, p), periph_bit(p)); }
void SysCtlPeripheralDeepSleepEnable(uint32_t p) { hw_set(periph_reg(SYSCTL_DCGC_BASE, p), periph_bit(p)); }
void SysCtlPeripheralDeepSleepDisable(uint32_t p) { hw_clear(periph_reg(SYSCTL_DCGC_BASE, p), periph_bit(p)); }

void SysCtlDeepSleepClockSet(uint32_t oscillator, uint32_t divisor) {
    const uint32_t div = divisor - 1;
    hw_write(SYSCTL_BASE + SYSCTL_DSLPCLKCFG, (oscillator & SYSCTL_DSLPCLKCFG_DSOSCSRC_M) |
                                                  ((div << SYSCTL_DSLPCLKCFG_DSDIVORIDE_S) & SYSCTL_DSLPCLKCFG_DSDIVORIDE_M));
}
