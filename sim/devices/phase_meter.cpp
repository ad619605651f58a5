#include "devices/phase_meter.h"

#include "board/world.h"

// A new boot starts in the boot phase with nothing counted.
void PhaseMeter::attach(Board &b) {
    board_ = &b;
    phase_ = HW_PHASE_BOOT;
    phase_since_ = world_.sched.now();
    converting_since_ = delay_since_ = result_at_ = asleep_since_ = 0;
    converting_ = delaying_ = result_stream_ = asleep_ = deep_ = asleep_delay_ = false;
    marks_ = 0;
    for (int i = 0; i < HW_PHASE_COUNT; i++) total_[i] = waits_[i] = asleep_ns_[i] = deep_ns_[i] = 0;
    b.observe(this);
}

void PhaseMeter::phase_marked(HwPhase phase) {
    close_phase();
    phase_ = phase;
    marks_++;
}

void PhaseMeter::close_phase() {
    const SimTime now = world_.sched.now();
    if (converting_) {
        waits_[phase_] += now - converting_since_;
        converting_since_ = now;
    }
    total_[phase_] += now - phase_since_;
    phase_since_ = now;
    if (asleep_) {
        asleep_ns_[phase_] += now - asleep_since_;
        if (deep_) deep_ns_[phase_] += now - asleep_since_;
        if (asleep_delay_) waits_[phase_] += now - asleep_since_;
        asleep_since_ = now;
    }
}

void PhaseMeter::power_mode(PowerMode mode) {
    const bool asleep = mode != PowerMode::Run;
    if (asleep) {
        if (asleep_) close_phase();
        asleep_since_ = world_.sched.now();
        // Asleep in a timer delay: a fixed wait, as the busy one was (the
        // timer that bounds a wait for the converter is not one).
        asleep_delay_ = board_ && board_->timer0.running() && !converting_;
    } else {
        close_phase();
    }
    asleep_ = asleep;
    deep_ = mode == PowerMode::DeepSleep;
}

void PhaseMeter::delay_began() {
    delaying_ = true;
    delay_since_ = world_.sched.now();
}

void PhaseMeter::delay_ended() {
    waits_[phase_] += world_.sched.now() - delay_since_;
    delaying_ = false;
}

// From a read that finds the line high (no result yet) to the one that finds
// it low, the firmware waits for a conversion. Reading a result out while the
// converter goes on with the next conversion of the same reading takes no
// time of its own: the wait runs on from the previous result, unless the
// firmware has written to the converter since (a new reading).
void PhaseMeter::converter_ready_read(bool high) {
    const SimTime now = world_.sched.now();
    if (high && !converting_) {
        converting_ = true;
        converting_since_ = result_stream_ ? result_at_ : now;
        result_stream_ = false;
    } else if (!high && converting_) {
        converting_ = false;
        waits_[phase_] += now - converting_since_;
        result_at_ = now;
        result_stream_ = true;
    }
}

void PhaseMeter::boot_ended(SimTime delay, SimTime card_init) {
    close_phase();
    // A boot that ended inside a busy-wait (hibernation taking effect).
    if (delaying_) waits_[phase_] += world_.sched.now() - delay_since_;
    waits_[HW_PHASE_BOOT] += delay;
    if (card_init) {
        total_[HW_PHASE_BOOT] -= card_init;
        total_[HW_PHASE_CARD_INIT] += card_init;
        marks_++;
    }
    const bool sample = world_.stats.last_wake == 0x01, key = world_.stats.last_wake == 0x08;
    PhaseStats *into[3] = {&world_.stats.phases, sample ? &world_.stats.sample_phases : nullptr,
                           key ? &world_.stats.key_phases : nullptr};
    for (PhaseStats *p : into) {
        if (!p) continue;
        p->boots++;
        p->marks += marks_;
        for (int i = 0; i < HW_PHASE_COUNT; i++) {
            p->total[i] += total_[i];
            p->waits[i] += waits_[i];
            p->asleep[i] += asleep_ns_[i];
            p->deep[i] += deep_ns_[i];
        }
    }
}
