/*
 * Models the registers that set the system clock and that gate, reset and report the chip's
 * peripherals. A write to the clock register updates clock_ and the PLL lock time; reset and gate
 * writes are stored per peripheral class, and readiness is worked out from both at each read.
 * Other offsets go to unmodelled().
 */
#include "models/sysctl_model.h"

#include "chip/tm4c123.h"

static uint32_t present_mask(uint32_t cls) {
    switch (cls) {
    case SYSCTL_CLASS_GPIO: return 0x7FFF;  // A to H, J to N, P, Q
    case SYSCTL_CLASS_UART: return 0xFF;
    case SYSCTL_CLASS_SSI: return 0xF;
    case SYSCTL_CLASS_ADC: return 0x3;
    case SYSCTL_CLASS_HIB: return 0x1;
    case SYSCTL_CLASS_EEPROM: return 0x1;
    case SYSCTL_CLASS_TIMER: return 0x3F;
    default: return 0;
    }
}

// The divider field holds the divisor less one: a field of 4 without bypass gives 200 MHz / 5 = 40
// MHz.
static uint32_t clock_of(uint32_t rcc) {
    uint32_t clk = 16000000;
    if (!(rcc & SYSCTL_RCC_BYPASS)) clk = 200000000;
    if (rcc & SYSCTL_RCC_USESYSDIV) clk /= ((rcc & SYSCTL_RCC_SYSDIV_M) >> SYSCTL_RCC_SYSDIV_S) + 1;
    return clk;
}

SysCtlModel::SysCtlModel(Scheduler &s) : sched_(s) { clock_.hz = clock_of(rcc_); }

uint32_t SysCtlModel::read(uint32_t off) {
    if (off == SYSCTL_RCC) return rcc_;
    if (off == SYSCTL_GPIOHBCTL) return gpiohbctl_;
    if (off == SYSCTL_RIS) return sched_.now() >= pll_lock_at_ ? uint32_t(SYSCTL_RIS_PLLLRIS) : 0u;
    if (off >= SYSCTL_PP_BASE && off < SYSCTL_PP_BASE + 0x80) return present_mask((off - SYSCTL_PP_BASE) / 4);
    if (off >= SYSCTL_SR_BASE && off < SYSCTL_SR_BASE + 0x80) return sr_[(off - SYSCTL_SR_BASE) / 4];
    if (off >= SYSCTL_RCGC_BASE && off < SYSCTL_RCGC_BASE + 0x80) return rcgc_[(off - SYSCTL_RCGC_BASE) / 4];
    if (off >= SYSCTL_PR_BASE && off < SYSCTL_PR_BASE + 0x80) {
        const uint32_t cls = (off - SYSCTL_PR_BASE) / 4;
        // Ready means clocked, not held in reset and existing on this chip.
        return rcgc_[cls] & ~sr_[cls] & present_mask(cls);
    }
    return unmodelled();
}

void SysCtlModel::write(uint32_t off, uint32_t v) {
    if (off == SYSCTL_RCC) {
        const bool was_down = rcc_ & SYSCTL_RCC_PWRDN;
        rcc_ = v;
        if (clock_of(v) != clock_.hz) {
            clock_.hz = clock_of(v);
            clock_.changes++;
        }
        if (v & SYSCTL_RCC_PWRDN) pll_lock_at_ = kNever;
        else if (was_down) {
            // Lock comes 500 us after power-down is cleared. The empty event puts that moment on
            // the schedule, since the status bit itself is computed on read.
            pll_lock_at_ = sched_.now() + 500 * kUs;
            sched_.at(pll_lock_at_, [] {});
        }
    } else if (off == SYSCTL_GPIOHBCTL) {
        gpiohbctl_ = v;
    } else if (off >= SYSCTL_SR_BASE && off < SYSCTL_SR_BASE + 0x80) {
        const uint32_t cls = (off - SYSCTL_SR_BASE) / 4;
        // Only bits going from 0 to 1 reset a peripheral: writing 3 over 1 calls on_reset for
        // instance 1 alone.
        const uint32_t rising = v & ~sr_[cls];
        sr_[cls] = v;
        for (uint32_t inst = 0; inst < 32; inst++)
            if (((rising >> inst) & 1u) && on_reset) on_reset(cls, inst);
    } else if (off >= SYSCTL_RCGC_BASE && off < SYSCTL_RCGC_BASE + 0x80) {
        rcgc_[(off - SYSCTL_RCGC_BASE) / 4] = v;
    } else {
        unmodelled();
    }
}
