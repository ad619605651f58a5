// A general-purpose timer (16/32-bit) used as one 32-bit timer A counting
// down at the system clock, or at the PIOSC with the alternate clock
// (GPTMCC): one-shot or periodic, its time-out raw status, mask and clear.
// The time-out is an event at the cycle it falls on; it counts only while
// its clock runs in the processor's mode (clock gating, the PIOSC), at the
// rate the mode gives (the deep-sleep clock).
#pragma once
#include "peripherals/countdown.h"
#include "peripherals/peripheral.h"
#include "runtime/scheduler.h"

class TimerModel : public Peripheral {
public:
    TimerModel(Scheduler &s, int owner, const SysClock &clock) : sched_(s), owner_(owner), clock_(clock) {}
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    bool irq() const override { return (ris_ & imr_) != 0; }
    void reset() override;
    void clock_changed(bool running) override;
    // True while timer A counts.
    bool running() const { return ctl_ & 1u; }

private:
    void start();
    void timeout();
    // The rate timer A counts at now (0: its clock stands).
    uint64_t rate() const;
    void retime();

    Scheduler &sched_;
    int owner_;
    const SysClock &clock_;
    uint32_t cfg_ = 0, tamr_ = 0, ctl_ = 0, imr_ = 0, ris_ = 0, tailr_ = 0xFFFFFFFFu, cc_ = 0;
    bool clocked_ = false;
    Countdown count_;
    Scheduler::Timer timeout_{sched_, Scheduler::Timer::call<TimerModel, &TimerModel::timeout>, this, owner_};
};
