#include "peripherals/timer_model.h"

#include "chip/tm4c123.h"

void TimerModel::reset() {
    timeout_.cancel();
    cfg_ = tamr_ = ctl_ = imr_ = ris_ = 0;
    tailr_ = 0xFFFFFFFFu;
}

// Counting down from the load value, the time-out comes that many cycles on.
void TimerModel::start() {
    started_ = sched_.now();
    timeout_.at(started_ + cycles_time(tailr_));
}

void TimerModel::timeout() {
    ris_ |= TIMER_INT_TATO;
    if ((tamr_ & TIMER_TAMR_M) == TIMER_TAMR_PERIODIC) start();
    else ctl_ &= ~TIMER_CTL_TAEN;  // a one-shot stops
}

uint32_t TimerModel::read(uint32_t off) {
    switch (off) {
    case TIMER_O_CFG: return cfg_;
    case TIMER_O_TAMR: return tamr_;
    case TIMER_O_CTL: return ctl_;
    case TIMER_O_IMR: return imr_;
    case TIMER_O_RIS: return ris_;
    case TIMER_O_MIS: return ris_ & imr_;
    case TIMER_O_TAILR: return tailr_;
    case TIMER_O_TAV: {
        if (!running()) return tailr_;
        const uint64_t gone = (sched_.now() - started_) * clock_.hz / kSec;
        return gone >= tailr_ ? 0 : uint32_t(tailr_ - gone);
    }
    default: return unmodelled();
    }
}

void TimerModel::write(uint32_t off, uint32_t v) {
    switch (off) {
    case TIMER_O_CFG: cfg_ = v & 7u; break;
    case TIMER_O_TAMR: tamr_ = v & 0xFFFu; break;
    case TIMER_O_CTL: {
        const bool was = running();
        ctl_ = v;
        if (running() && !was) start();
        if (!running()) timeout_.cancel();
        break;
    }
    case TIMER_O_IMR: imr_ = v & 0x1Fu; break;
    case TIMER_O_ICR: ris_ &= ~v; break;
    case TIMER_O_TAILR: tailr_ = v; break;
    default: unmodelled(); break;
    }
}
