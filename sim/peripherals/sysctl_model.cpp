#include "peripherals/sysctl_model.h"

#include <algorithm>

#include "chip/tm4c123.h"

static uint32_t present_mask(uint32_t cls) {
    switch (cls) {
    case SYSCTL_CLASS_GPIO: return 0x3FFF;  // A to H, J to N, P
    case SYSCTL_CLASS_UART: return 0xFF;
    case SYSCTL_CLASS_SSI: return 0xF;
    case SYSCTL_CLASS_ADC: return 0x3;
    case SYSCTL_CLASS_HIB: return 0x1;
    case SYSCTL_CLASS_EEPROM: return 0x1;
    case SYSCTL_CLASS_TIMER: return 0x3F;
    default: return 0;
    }
}

// The system clock from a 16 MHz crystal or the 16 MHz internal oscillator.
// While RCC2's USERCC2 is set, its fields stand for RCC's.
static uint32_t clock_of(uint32_t rcc, uint32_t rcc2) {
    const bool divide = rcc & SYSCTL_RCC_USESYSDIV;
    if (rcc2 & SYSCTL_RCC2_USERCC2) {
        const bool pll = !(rcc2 & SYSCTL_RCC2_BYPASS2);
        const bool div400 = pll && (rcc2 & SYSCTL_RCC2_DIV400);
        const uint32_t clk = !pll ? 16000000 : div400 ? 400000000 : 200000000;
        if (!divide) return clk;
        const uint32_t sysdiv = (rcc2 & SYSCTL_RCC2_SYSDIV2_M) >> SYSCTL_RCC2_SYSDIV2_S;
        return clk / ((div400 ? (sysdiv << 1 | ((rcc2 & SYSCTL_RCC2_SYSDIV2LSB) ? 1 : 0)) : sysdiv) + 1);
    }
    uint32_t clk = 16000000;
    if (!(rcc & SYSCTL_RCC_BYPASS)) clk = 200000000;
    if (divide) clk /= ((rcc & SYSCTL_RCC_SYSDIV_M) >> SYSCTL_RCC_SYSDIV_S) + 1;
    return clk;
}

SysCtlModel::SysCtlModel(Scheduler &s) : sched_(s) {
    run_hz_ = clock_.hz = clock_of(rcc_, rcc2_);
    // The hibernation module's clock runs from reset, in every mode.
    rcgc_[SYSCTL_CLASS_HIB] = scgc_[SYSCTL_CLASS_HIB] = dcgc_[SYSCTL_CLASS_HIB] = 1;
}

// In deep sleep the system runs on the oscillator DSLPCLKCFG names, divided
// by its override field plus one; the PLL is off. The low-frequency internal
// oscillator is taken at its nominal 30 kHz (the part's spread is wide).
uint32_t SysCtlModel::deep_sleep_hz() const {
    uint32_t hz = 16000000;  // the main oscillator's crystal, or the PIOSC
    switch (dslpclkcfg_ & SYSCTL_DSLPCLKCFG_DSOSCSRC_M) {
    case SYSCTL_DSLPCLKCFG_LFIOSC: hz = 30000; break;
    case SYSCTL_DSLPCLKCFG_32KHZ: hz = 32768; break;
    default: break;
    }
    return hz / (((dslpclkcfg_ & SYSCTL_DSLPCLKCFG_DSDIVORIDE_M) >> SYSCTL_DSLPCLKCFG_DSDIVORIDE_S) + 1);
}

void SysCtlModel::update_clock() {
    const bool deep = mode_ == PowerMode::DeepSleep;
    const uint32_t hz = deep ? deep_sleep_hz() : run_hz_;
    const bool piosc = !deep || !(dslpclkcfg_ & SYSCTL_DSLPCLKCFG_PIOSCPD) ||
                       (dslpclkcfg_ & SYSCTL_DSLPCLKCFG_DSOSCSRC_M) == SYSCTL_DSLPCLKCFG_PIOSC;
    if (hz != clock_.hz || piosc != clock_.piosc) {
        clock_.hz = hz;
        clock_.piosc = piosc;
        clock_.changes++;
    }
}

void SysCtlModel::set_mode(PowerMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    update_clock();
    if (on_clocks_changed) on_clocks_changed();
}

uint32_t SysCtlModel::gate(uint32_t cls) const {
    if (mode_ == PowerMode::Run || !(rcc_ & SYSCTL_RCC_ACG)) return rcgc_[cls];
    return mode_ == PowerMode::Sleep ? scgc_[cls] : dcgc_[cls];
}

// The oscillator's power-up and the PLL's lock, once their time has come,
// each latch their status bit once.
void SysCtlModel::latch_status() {
    const SimTime now = sched_.now();
    if (mosc_pending_ && now >= mosc_ready_at_) {
        ris_ |= SYSCTL_RIS_MOSCPUPRIS;
        mosc_pending_ = false;
    }
    if (pll_pending_ && now >= pll_lock_at()) {
        ris_ |= SYSCTL_RIS_PLLLRIS;
        pll_pending_ = false;
    }
}

// The PLL locks kPllLock after it is powered and its reference runs: the
// main oscillator once it is up, the internal one at once.
SimTime SysCtlModel::pll_lock_at() const {
    if (pll_on_since_ == kNever) return kNever;
    const bool use2 = rcc2_ & SYSCTL_RCC2_USERCC2;
    const uint32_t src = use2 ? (rcc2_ & SYSCTL_RCC2_OSCSRC2_M) >> 4 : (rcc_ & SYSCTL_RCC_OSCSRC_M) >> 4;
    const SimTime ref = src == 0 ? mosc_ready_at_ : pll_on_since_;
    return ref == kNever ? kNever : std::max(ref, pll_on_since_) + kPllLock;
}

void SysCtlModel::clock_tree_changed() {
    latch_status();
    const SimTime now = sched_.now();
    if (rcc_ & SYSCTL_RCC_MOSCDIS) {
        mosc_on_ = mosc_pending_ = false;
        mosc_ready_at_ = kNever;
    } else if (!mosc_on_) {
        mosc_on_ = true;
        if (!fault_mosc_dead) {
            mosc_ready_at_ = now + kMoscStartup;
            mosc_pending_ = true;
            sched_.at(mosc_ready_at_, [] {});
        }
    }
    const bool pll_on = (rcc2_ & SYSCTL_RCC2_USERCC2) ? !(rcc2_ & SYSCTL_RCC2_PWRDN2) : !(rcc_ & SYSCTL_RCC_PWRDN);
    if (!pll_on) {
        pll_on_since_ = kNever;
        pll_pending_ = false;
    } else if (pll_on_since_ == kNever) {
        pll_on_since_ = now;
        pll_pending_ = true;
    }
    // An event at the lock time, so that a wait for it idles to it.
    if (pll_pending_ && pll_lock_at() != kNever) sched_.at(pll_lock_at(), [] {});
    run_hz_ = clock_of(rcc_, rcc2_);
    update_clock();
}

uint32_t SysCtlModel::read(uint32_t off) {
    if (off == SYSCTL_RCC) return rcc_;
    if (off == SYSCTL_RCC2) return rcc2_;
    if (off == SYSCTL_DSLPCLKCFG) return dslpclkcfg_;
    if (off == SYSCTL_GPIOHBCTL) return gpiohbctl_ | gpiohbctl_reserved;
    if (off == SYSCTL_RIS) {
        latch_status();
        return ris_;
    }
    if (off == SYSCTL_MISC) return 0;  // no system control interrupt is unmasked
    if (off >= SYSCTL_PP_BASE && off < SYSCTL_PP_BASE + 0x80) return present_mask((off - SYSCTL_PP_BASE) / 4);
    if (off >= SYSCTL_SR_BASE && off < SYSCTL_SR_BASE + 0x80) return sr_[(off - SYSCTL_SR_BASE) / 4];
    if (off >= SYSCTL_RCGC_BASE && off < SYSCTL_RCGC_BASE + 0x80) return rcgc_[(off - SYSCTL_RCGC_BASE) / 4];
    if (off >= SYSCTL_SCGC_BASE && off < SYSCTL_SCGC_BASE + 0x80) return scgc_[(off - SYSCTL_SCGC_BASE) / 4];
    if (off >= SYSCTL_DCGC_BASE && off < SYSCTL_DCGC_BASE + 0x80) return dcgc_[(off - SYSCTL_DCGC_BASE) / 4];
    if (off >= SYSCTL_PR_BASE && off < SYSCTL_PR_BASE + 0x80) {
        const uint32_t cls = (off - SYSCTL_PR_BASE) / 4;
        return rcgc_[cls] & ~sr_[cls] & present_mask(cls);
    }
    return unmodelled();
}

void SysCtlModel::write(uint32_t off, uint32_t v) {
    uint32_t *gating = nullptr;
    if (off >= SYSCTL_RCGC_BASE && off < SYSCTL_RCGC_BASE + 0x80) gating = &rcgc_[(off - SYSCTL_RCGC_BASE) / 4];
    if (off >= SYSCTL_SCGC_BASE && off < SYSCTL_SCGC_BASE + 0x80) gating = &scgc_[(off - SYSCTL_SCGC_BASE) / 4];
    if (off >= SYSCTL_DCGC_BASE && off < SYSCTL_DCGC_BASE + 0x80) gating = &dcgc_[(off - SYSCTL_DCGC_BASE) / 4];
    if (gating) {
        *gating = v;
        if (on_clocks_changed) on_clocks_changed();
    } else if (off == SYSCTL_RCC || off == SYSCTL_RCC2) {
        (off == SYSCTL_RCC ? rcc_ : rcc2_) = v;
        clock_tree_changed();
        if (on_clocks_changed) on_clocks_changed();
    } else if (off == SYSCTL_DSLPCLKCFG) {
        dslpclkcfg_ = v & (SYSCTL_DSLPCLKCFG_DSDIVORIDE_M | SYSCTL_DSLPCLKCFG_DSOSCSRC_M | SYSCTL_DSLPCLKCFG_PIOSCPD);
        update_clock();
        if (on_clocks_changed) on_clocks_changed();
    } else if (off == SYSCTL_MISC) {
        // Writing 1 clears a latched status bit.
        latch_status();
        ris_ &= ~(v & (SYSCTL_RIS_MOSCPUPRIS | SYSCTL_RIS_PLLLRIS));
    } else if (off == SYSCTL_GPIOHBCTL) {
        // Only the ports' bits are writable; the others keep what they read.
        if ((v & ~uint32_t(SYSCTL_GPIOHBCTL_PORTS)) != gpiohbctl_reserved) reserved_bit_writes_++;
        gpiohbctl_ = v & SYSCTL_GPIOHBCTL_PORTS;
    } else if (off >= SYSCTL_SR_BASE && off < SYSCTL_SR_BASE + 0x80) {
        const uint32_t cls = (off - SYSCTL_SR_BASE) / 4;
        const uint32_t rising = v & ~sr_[cls];
        sr_[cls] = v;
        for (uint32_t inst = 0; inst < 32; inst++)
            if (((rising >> inst) & 1u) && on_reset) on_reset(cls, inst);
    } else {
        unmodelled();
    }
}
