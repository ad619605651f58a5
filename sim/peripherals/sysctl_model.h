// System control: clock configuration (RCC, RCC2, the main oscillator's
// power-up and the PLL's lock, latched in the raw interrupt status), the
// clock in deep sleep (DSLPCLKCFG), clock gating in run, sleep and deep sleep,
// software reset, peripheral presence and readiness. Waking from deep sleep,
// the run clock is back at once: the PLL's relock is not modelled.
#pragma once
#include <functional>

#include "peripherals/peripheral.h"
#include "runtime/scheduler.h"

// What the processor is doing: running, asleep (WFI or WFE), or asleep with
// SLEEPDEEP set in the system control register.
enum class PowerMode { Run, Sleep, DeepSleep };

class SysCtlModel : public Peripheral {
public:
    explicit SysCtlModel(Scheduler &s);
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    // The system clock in the current mode (the deep-sleep clock in deep sleep).
    uint32_t sysclk() const { return clock_.hz; }
    const SysClock &clock() const { return clock_; }
    bool clock_enabled(uint32_t cls, uint32_t inst) const { return (rcgc_[cls] >> inst) & 1u; }
    // The run-mode clock gating register of a peripheral class (RCGCxxx):
    // access to a peripheral needs it, as the core runs to access.
    const uint32_t *rcgc(uint32_t cls) const { return &rcgc_[cls]; }
    // The processor's mode, from the board: in sleep and deep sleep with
    // automatic clock gating (RCC's ACG) the peripherals' clocks follow the
    // SCGC and DCGC registers, and deep sleep runs on the deep-sleep clock.
    void set_mode(PowerMode mode);
    PowerMode mode() const { return mode_; }
    // The clock gating word of a class in the current mode: the peripherals
    // whose clocks run now.
    uint32_t gate(uint32_t cls) const;
    // Called when a peripheral's clock or the system clock may have changed.
    std::function<void()> on_clocks_changed;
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
    void update_clock();
    uint32_t deep_sleep_hz() const;
    void latch_status();
    SimTime pll_lock_at() const;
    Scheduler &sched_;
    uint32_t rcc_ = 0x078E3AD1u;   // reset value: on the internal oscillator, PLL bypassed
    uint32_t rcc2_ = 0x07C06810u;  // reset value: not in use
    uint32_t dslpclkcfg_ = 0x07800000u;  // reset value: the main oscillator divided by 16
    uint32_t run_hz_ = 16000000;   // follows rcc_ and rcc2_
    SysClock clock_;               // the run clock, or in deep sleep the deep-sleep clock
    PowerMode mode_ = PowerMode::Run;
    uint32_t gpiohbctl_ = 0;  // the ports' bits
    uint32_t rcgc_[32] = {}, scgc_[32] = {}, dcgc_[32] = {};
    uint32_t sr_[32] = {};
    uint32_t ris_ = 0;  // latched raw interrupt status
    uint32_t reserved_bit_writes_ = 0;
    // When the main oscillator runs (kNever: disabled), when the PLL was
    // powered (kNever: down), and whether each has yet to latch its status.
    SimTime mosc_ready_at_ = kNever, pll_on_since_ = kNever;
    bool mosc_on_ = false, mosc_pending_ = false, pll_pending_ = false;
};
