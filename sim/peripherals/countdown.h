// Cycles counted down at a clock whose rate may change or stop on the way
// (the deep-sleep clock, a clock gated off in sleep): what is left is kept
// exactly, as cycles times 10^9 less the nanoseconds passed times the rate,
// so that a rate changed and changed back at one instant moves nothing, and
// a count that runs at one rate throughout ends where cycles * 10^9 / rate
// puts it.
#pragma once
#include <cstdint>

#include "runtime/scheduler.h"

class Countdown {
public:
    // From now, `cycles` at `hz` (0: the clock stands).
    void start(uint64_t cycles, uint64_t hz, SimTime now) {
        left_ = Wide(cycles) * kSec;
        since_ = now;
        hz_ = hz;
    }
    // The rate from now on (0: the clock stops).
    void set_rate(uint64_t hz, SimTime now) {
        left_ = left_at(now);
        since_ = now;
        hz_ = hz;
    }
    uint64_t rate() const { return hz_; }
    // When the count reaches zero, to the nanosecond below; kNever while the
    // clock stands.
    SimTime due() const { return hz_ ? since_ + SimTime(left_ / hz_) : kNever; }
    // The cycles left now, one begun counting whole.
    uint64_t cycles_left(SimTime now) const { return uint64_t((left_at(now) + kSec - 1) / kSec); }

private:
    using Wide = unsigned __int128;
    Wide left_at(SimTime now) const {
        const Wide gone = Wide(now - since_) * hz_;
        return gone >= left_ ? 0 : left_ - gone;
    }
    Wide left_ = 0;
    SimTime since_ = 0;
    uint64_t hz_ = 0;
};
