// Cortex-M4 private peripherals: system tick, NVIC enables and pending
// states, the tick's pending state in ICSR, the system control register
// (SLEEPDEEP, SEVONPEND), CPACR and FPCCR. The tick counts the system clock
// (in deep sleep the deep-sleep clock) or the PIOSC divided by four, which
// runs on in deep sleep unless the PIOSC is powered down there.
#pragma once
#include <functional>

#include "chip/tm4c123.h"
#include "peripherals/countdown.h"
#include "peripherals/peripheral.h"
#include "runtime/scheduler.h"

class CoreModel : public Peripheral {
public:
    CoreModel(Scheduler &s, int owner, const SysClock &clock) : sched_(s), owner_(owner), clock_(clock) {}
    // Offsets are from 0xE000E000.
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;

    bool irq_enabled(uint32_t vector) const {
        const uint32_t n = vector - 16;  // vectors below 16 wrap to large n
        return n < 160 && ((enabled_[n / 32] >> (n % 32)) & 1u);
    }
    // Changes whenever an interrupt is enabled or disabled.
    uint32_t enable_changes() const { return enable_changes_; }
    // The NVIC's pending state of an interrupt whose line is asserted: set
    // when the line is seen high, cleared by the firmware (ICPR). True when
    // it was not pending before (the core's wake-up event with SEVONPEND).
    bool latch_pending(uint32_t vector) {
        const uint32_t n = vector - 16;
        if (n >= 160 || ((pending_[n / 32] >> (n % 32)) & 1u)) return false;
        pending_[n / 32] |= 1u << (n % 32);
        return true;
    }
    bool sevonpend() const { return scr_ & NVIC_SYS_CTRL_SEVONPEND; }
    // A sleep now is a deep sleep.
    bool sleepdeep() const { return scr_ & NVIC_SYS_CTRL_SLEEPDEEP; }
    bool systick_pending() const { return systick_pending_; }
    // The tick pends its interrupt when it counts down (else it only counts).
    bool tick_interrupt_on() const {
        return (st_ctrl_ & (NVIC_ST_CTRL_ENABLE | NVIC_ST_CTRL_INTEN)) == (NVIC_ST_CTRL_ENABLE | NVIC_ST_CTRL_INTEN);
    }
    // The tick's rate follows the system clock and the PIOSC.
    void clock_changed(bool running) override;
    // The tick's timer: quiet for the interrupt lines, yet it makes the
    // system tick pending.
    const Scheduler::Timer *tick_timer() const { return &tick_; }
    void clear_systick_pending() { systick_pending_ = false; }

private:
    void arm_tick();
    void retime();
    void tick();
    uint64_t tick_rate() const;

    Scheduler &sched_;
    int owner_;
    const SysClock &clock_;
    uint32_t st_ctrl_ = 0, st_reload_ = 0, enabled_[5] = {}, pending_[5] = {}, cpac_ = 0, fpcc_ = 0xC0000000u;
    uint32_t scr_ = 0;
    // The period under way: reload + 1 cycles counted down.
    Countdown period_;
    // Quiet: the tick raises no interrupt line of a source; the board looks
    // at the tick's own pending state apart.
    Scheduler::Timer tick_{sched_, Scheduler::Timer::call<CoreModel, &CoreModel::tick>, this, owner_, true};
    bool systick_pending_ = false;
    uint32_t enable_changes_ = 0;
};
