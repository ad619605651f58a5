#include "peripherals/core_model.h"

#include "chip/tm4c123.h"

static constexpr uint32_t kBase = 0xE000E000u;

SimTime CoreModel::period() const {
    const uint32_t source = st_ctrl_ & NVIC_ST_CTRL_CLK_SRC;
    if (period_reload_ != st_reload_ || period_source_ != source || period_clock_changes_ != clock_.changes) {
        period_reload_ = st_reload_;
        period_source_ = source;
        period_clock_changes_ = clock_.changes;
        const uint64_t cycles = uint64_t(st_reload_) + 1;
        const uint64_t clk = source ? clock_.hz : 4000000u;  // PIOSC/4
        period_ = cycles * kSec / clk;
    }
    return period_;
}

void CoreModel::arm_tick() {
    tick_.cancel();
    if (!(st_ctrl_ & NVIC_ST_CTRL_ENABLE) || st_reload_ == 0) return;
    period_start_ = sched_.now();
    tick_.after(period());
}

void CoreModel::tick() {
    st_ctrl_ |= NVIC_ST_CTRL_COUNT;
    if (st_ctrl_ & NVIC_ST_CTRL_INTEN) systick_pending_ = true;
    arm_tick();
}

uint32_t CoreModel::read(uint32_t off) {
    const uint32_t addr = kBase + off;
    if (addr == NVIC_ST_CTRL) {
        const uint32_t v = st_ctrl_;
        st_ctrl_ &= ~NVIC_ST_CTRL_COUNT;
        return v;
    }
    if (addr == NVIC_ST_RELOAD) return st_reload_;
    if (addr == NVIC_ST_CURRENT) {
        if (!(st_ctrl_ & NVIC_ST_CTRL_ENABLE)) return 0;
        const SimTime p = period();
        const SimTime into = sched_.now() - period_start_;
        return p ? uint32_t(uint64_t(st_reload_) * (p - into % p) / p) : 0;
    }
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
        st_ctrl_ = (st_ctrl_ & NVIC_ST_CTRL_COUNT) | (v & 7u);
        if ((before ^ st_ctrl_) & (NVIC_ST_CTRL_ENABLE | NVIC_ST_CTRL_CLK_SRC)) arm_tick();
    } else if (addr == NVIC_ST_RELOAD) {
        st_reload_ = v & 0xFFFFFF;
    } else if (addr == NVIC_ST_CURRENT) {
        st_ctrl_ &= ~NVIC_ST_CTRL_COUNT;
        arm_tick();
    } else if (addr >= NVIC_EN0 && addr < NVIC_EN0 + 20) {
        enabled_[(addr - NVIC_EN0) / 4] |= v;
        enable_changes_++;
    } else if (addr >= NVIC_DIS0 && addr < NVIC_DIS0 + 20) {
        enabled_[(addr - NVIC_DIS0) / 4] &= ~v;
        enable_changes_++;
    } else if (addr >= NVIC_PEND0 && addr < NVIC_PEND0 + 20) {
        pending_[(addr - NVIC_PEND0) / 4] |= v;
    } else if (addr >= NVIC_UNPEND0 && addr < NVIC_UNPEND0 + 20) {
        pending_[(addr - NVIC_UNPEND0) / 4] &= ~v;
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
