// A general-purpose timer (16/32-bit) used as one 32-bit timer A counting
// down at the system clock: one-shot or periodic, its time-out raw status,
// mask and clear. The time-out is an event at the cycle it falls on.
#pragma once
#include "peripherals/peripheral.h"
#include "runtime/scheduler.h"

class TimerModel : public Peripheral {
public:
    TimerModel(Scheduler &s, int owner, const SysClock &clock) : sched_(s), owner_(owner), clock_(clock) {}
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    bool irq() const override { return (ris_ & imr_) != 0; }
    void reset() override;
    // True while timer A counts.
    bool running() const { return ctl_ & 1u; }

private:
    void start();
    void timeout();
    SimTime cycles_time(uint64_t cycles) const { return SimTime(cycles) * kSec / clock_.hz; }

    Scheduler &sched_;
    int owner_;
    const SysClock &clock_;
    uint32_t cfg_ = 0, tamr_ = 0, ctl_ = 0, imr_ = 0, ris_ = 0, tailr_ = 0xFFFFFFFFu;
    SimTime started_ = 0;
    Scheduler::Timer timeout_{sched_, Scheduler::Timer::call<TimerModel, &TimerModel::timeout>, this, owner_};
};
