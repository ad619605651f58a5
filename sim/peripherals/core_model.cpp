/*
 * Models the system tick and the interrupt controller's registers. The tick is not stepped cycle
 * by cycle: period_ holds the cycles left, and tick_ is one timer set for the moment they run out.
 * arm_tick() begins a period, retime() carries its end over to the timer, and tick() marks the
 * expiry and begins the next. The enable and pending words are plain state that the rest of the
 * simulator queries.
 */
#include "peripherals/core_model.h"

#include "chip/tm4c123.h"

static constexpr uint32_t kBase = 0xE000E000u;

uint64_t CoreModel::tick_rate() const {
    if (st_ctrl_ & NVIC_ST_CTRL_CLK_SRC) return clock_.hz;
    // A rate of 0 means the count stands still. period_ then reports kNever and retime() leaves
    // the timer cancelled.
    return clock_.piosc ? SysClock::kPioscHz / 4 : 0;
}

void CoreModel::retime() {
    const SimTime due = period_.due();
    if (due == kNever) tick_.cancel();
    else tick_.at(due);
}

// A period of reload + 1 cycles from now.
void CoreModel::arm_tick() {
    // Cancelled before the checks, so that disabling the tick or a reload value of 0 also stops a
    // period under way.
    tick_.cancel();
    if (!(st_ctrl_ & NVIC_ST_CTRL_ENABLE) || st_reload_ == 0) return;
    period_.start(uint64_t(st_reload_) + 1, tick_rate(), sched_.now());
    retime();
}

void CoreModel::clock_changed(bool) {
    // Keeps the period under way and changes its rate, unlike arm_tick(), which would start the
    // count again. period_ splits the time at this instant, so cycles already passed stay counted
    // at the old rate.
    if (!(st_ctrl_ & NVIC_ST_CTRL_ENABLE) || st_reload_ == 0 || tick_rate() == period_.rate()) return;
    period_.set_rate(tick_rate(), sched_.now());
    retime();
}

void CoreModel::tick() {
    st_ctrl_ |= NVIC_ST_CTRL_COUNT;
    if (st_ctrl_ & NVIC_ST_CTRL_INTEN) systick_pending_ = true;
    // The reload value is read afresh here, so one written during a period takes effect from the
    // next.
    arm_tick();
}

uint32_t CoreModel::read(uint32_t off) {
    const uint32_t addr = kBase + off;
    if (addr == NVIC_ST_CTRL) {
        const uint32_t v = st_ctrl_;
        // Reading the control register clears COUNT, so a second read shows it set only if another
        // period has ended.
        st_ctrl_ &= ~NVIC_ST_CTRL_COUNT;
        return v;
    }
    if (addr == NVIC_ST_RELOAD) return st_reload_;
    if (addr == NVIC_ST_CURRENT) {
        // The count reaches 0 as the period ends (and the tick pends) and
        // holds it for a cycle before the reload value: a period begun reads
        // 0, then the reload value down to 1.
        if (!(st_ctrl_ & NVIC_ST_CTRL_ENABLE)) return 0;
        // With a reload value of 9 the period is 10 cycles: at its start 10 % 10 reads 0, one
        // cycle later 9, and in the last cycle 1.
        return uint32_t(period_.cycles_left(sched_.now()) % (uint64_t(st_reload_) + 1));
    }
    if (addr == NVIC_INT_CTRL) return systick_pending_ ? uint32_t(NVIC_INT_CTRL_PENDSTSET) : 0u;
    if (addr >= NVIC_EN0 && addr < NVIC_EN0 + 20) return enabled_[(addr - NVIC_EN0) / 4];
    if (addr >= NVIC_DIS0 && addr < NVIC_DIS0 + 20) return enabled_[(addr - NVIC_DIS0) / 4];
    if (addr >= NVIC_PEND0 && addr < NVIC_PEND0 + 20) return pending_[(addr - NVIC_PEND0) / 4];
    if (addr >= NVIC_UNPEND0 && addr < NVIC_UNPEND0 + 20) return pending_[(addr - NVIC_UNPEND0) / 4];
    if (addr == NVIC_SYS_CTRL) return scr_;
    if (addr == NVIC_CPAC) return cpac_;
    if (addr == NVIC_FPCC) return fpcc_;
    return unmodelled();
}

void CoreModel::write(uint32_t off, uint32_t v) {
    const uint32_t addr = kBase + off;
    if (addr == NVIC_ST_CTRL) {
        const uint32_t before = st_ctrl_;
        // Software sets the low three bits only; COUNT survives the write.
        st_ctrl_ = (st_ctrl_ & NVIC_ST_CTRL_COUNT) | (v & 7u);
        // A change of INTEN alone must not restart the count, so the period begins again just for
        // a new enable state or clock source.
        if ((before ^ st_ctrl_) & (NVIC_ST_CTRL_ENABLE | NVIC_ST_CTRL_CLK_SRC)) arm_tick();
    } else if (addr == NVIC_ST_RELOAD) {
        st_reload_ = v & 0xFFFFFF;
    } else if (addr == NVIC_ST_CURRENT) {
        // The written value is ignored: any write to the current count clears COUNT and starts a
        // full period.
        st_ctrl_ &= ~NVIC_ST_CTRL_COUNT;
        arm_tick();
    } else if (addr >= NVIC_EN0 && addr < NVIC_EN0 + 20) {
        // Ones set enables and zeros leave them, so software can enable one interrupt without
        // reading the word first. The DIS and UNPEND registers clear bits in the same way.
        enabled_[(addr - NVIC_EN0) / 4] |= v;
        // Counts writes, even those that alter no bit, so a changed counter means that enables may
        // differ.
        enable_changes_++;
    } else if (addr >= NVIC_DIS0 && addr < NVIC_DIS0 + 20) {
        enabled_[(addr - NVIC_DIS0) / 4] &= ~v;
        enable_changes_++;
    } else if (addr >= NVIC_PEND0 && addr < NVIC_PEND0 + 20) {
        pending_[(addr - NVIC_PEND0) / 4] |= v;
    } else if (addr >= NVIC_UNPEND0 && addr < NVIC_UNPEND0 + 20) {
        pending_[(addr - NVIC_UNPEND0) / 4] &= ~v;
    } else if (addr == NVIC_INT_CTRL) {
        if (v & NVIC_INT_CTRL_PENDSTCLR) systick_pending_ = false;
        if (v & NVIC_INT_CTRL_PENDSTSET) systick_pending_ = true;
    } else if (addr == NVIC_SYS_CTRL) {
        scr_ = v & 0x16u;  // SLEEPONEXIT, SLEEPDEEP, SEVONPEND
    } else if (addr == NVIC_CPAC) {
        cpac_ = v;
    } else if (addr == NVIC_FPCC) {
        fpcc_ = v;
    } else {
        unmodelled();
    }
}
