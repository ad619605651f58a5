// System control: clock configuration (RCC, RCC2, the main oscillator's
// power-up and the PLL's lock, latched in the raw interrupt status), clock
// gating, software reset, peripheral presence and readiness.
#pragma once
#include <functional>

#include "peripherals/peripheral.h"
#include "runtime/scheduler.h"

class SysCtlModel : public Peripheral {
public:
    explicit SysCtlModel(Scheduler &s);
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    uint32_t sysclk() const { return clock_.hz; }
    const SysClock &clock() const { return clock_; }
    bool clock_enabled(uint32_t cls, uint32_t inst) const { return (rcgc_[cls] >> inst) & 1u; }
    // The run-mode clock gating register of a peripheral class (RCGCxxx).
    const uint32_t *rcgc(uint32_t cls) const { return &rcgc_[cls]; }
    // Writes that changed a bit the register reserves (left alone on the chip).
    uint32_t reserved_bit_writes() const { return reserved_bit_writes_; }
    // What GPIOHBCTL's reserved bits read (this part: the ports that are on
    // the high-performance bus only).
    uint32_t gpiohbctl_reserved = 0x7E00;
    bool fault_mosc_dead = false;  // injected fault: the main oscillator never starts
    // Called with (class, instance) when software resets a peripheral.
    std::function<void(uint32_t, uint32_t)> on_reset;

    // The main oscillator's start-up after it is enabled, and the PLL's lock
    // time once it is powered and its reference runs: 0.5 ms together, the
    // clock switch's time at start-up.
    static constexpr SimTime kMoscStartup = 250 * kUs;
    static constexpr SimTime kPllLock = 250 * kUs;

private:
    void clock_tree_changed();
    void latch_status();
    SimTime pll_lock_at() const;
    Scheduler &sched_;
    uint32_t rcc_ = 0x078E3AD1u;   // reset value: on the internal oscillator, PLL bypassed
    uint32_t rcc2_ = 0x07C06810u;  // reset value: not in use
    SysClock clock_;               // follows rcc_ and rcc2_
    uint32_t gpiohbctl_ = 0;  // the ports' bits
    uint32_t rcgc_[32] = {};
    uint32_t sr_[32] = {};
    uint32_t ris_ = 0;  // latched raw interrupt status
    uint32_t reserved_bit_writes_ = 0;
    // When the main oscillator runs (kNever: disabled), when the PLL was
    // powered (kNever: down), and whether each has yet to latch its status.
    SimTime mosc_ready_at_ = kNever, pll_on_since_ = kNever;
    bool mosc_on_ = false, mosc_pending_ = false, pll_pending_ = false;
};
