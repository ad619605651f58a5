// System control: clock configuration, clock gating, software reset,
// peripheral presence and readiness.
#pragma once
#include <functional>

#include "models/peripheral.h"
#include "scheduler.h"

class SysCtlModel : public Peripheral {
public:
    explicit SysCtlModel(Scheduler &s);
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    uint32_t sysclk() const { return clock_.hz; }
    const SysClock &clock() const { return clock_; }
    bool clock_enabled(uint32_t cls, uint32_t inst) const { return (rcgc_[cls] >> inst) & 1u; }
    // Called with (class, instance) when software resets a peripheral.
    std::function<void(uint32_t, uint32_t)> on_reset;

private:
    Scheduler &sched_;
    uint32_t rcc_ = 0x078E3AD1u;  // reset value: on the internal oscillator, PLL bypassed
    SysClock clock_;              // follows rcc_
    uint32_t gpiohbctl_ = 0;
    uint32_t rcgc_[32] = {};
    uint32_t sr_[32] = {};
    SimTime pll_lock_at_ = kNever;
};
