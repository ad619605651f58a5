/*
 * Keeps one scheduled time-out in step with a countdown. Enabling the timer loads count_ and
 * places the event; a change of clock or source alters the count's rate and moves the event, and
 * timeout() latches the status, then reloads or stops. Whatever changes the count must call
 * retime(), or the event fires at the old time.
 */
#include "peripherals/timer_model.h"

#include "chip/tm4c123.h"

void TimerModel::reset() {
    timeout_.cancel();
    cfg_ = tamr_ = ctl_ = imr_ = ris_ = cc_ = 0;
    tailr_ = 0xFFFFFFFFu;
}

uint64_t TimerModel::rate() const {
    if (!clocked_) return 0;
    if (cc_ & TIMER_CC_ALTCLK) return clock_.piosc ? SysClock::kPioscHz : 0;
    return clock_.hz;
}

// The time-out at the count's end, at the rate of now.
void TimerModel::retime() {
    const SimTime due = count_.due();
    if (due == kNever) timeout_.cancel();
    else timeout_.at(due);
}

// Counting down from the load value, the time-out comes that many cycles on.
void TimerModel::start() {
    count_.start(tailr_, rate(), sched_.now());
    retime();
}

void TimerModel::timeout() {
    ris_ |= TIMER_INT_TATO;
    if ((tamr_ & TIMER_TAMR_M) == TIMER_TAMR_PERIODIC) start();
    else ctl_ &= ~TIMER_CTL_TAEN;  // a one-shot stops
}

void TimerModel::clock_changed(bool running) {
    clocked_ = running;
    // A stopped timer needs nothing here, as start() takes the rate afresh. An unchanged rate
    // leaves the event where it is.
    if (!this->running() || rate() == count_.rate()) return;
    count_.set_rate(rate(), sched_.now());
    retime();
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
    case TIMER_O_TAV: return running() ? uint32_t(count_.cycles_left(sched_.now())) : tailr_;
    case TIMER_O_CC: return cc_;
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
        // Only the change from stopped to running loads the count; writing the register again with
        // the enable bit set does not restart it.
        if (running() && !was) start();
        if (!running()) timeout_.cancel();
        break;
    }
    case TIMER_O_IMR: imr_ = v & 0x1Fu; break;
    case TIMER_O_ICR: ris_ &= ~v; break;
    // A count under way is not touched: the new value is loaded at the next start or periodic
    // reload.
    case TIMER_O_TAILR: tailr_ = v; break;
    case TIMER_O_CC:
        cc_ = v & TIMER_CC_ALTCLK;
        clock_changed(clocked_);
        break;
    default: unmodelled(); break;
    }
}
