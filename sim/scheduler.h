// Simulated time and its single event queue. Time is in nanoseconds since the
// simulator started; nothing else in the simulator keeps time.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

using SimTime = uint64_t;
constexpr SimTime kNs = 1;
constexpr SimTime kUs = 1000;
constexpr SimTime kMs = 1000 * kUs;
constexpr SimTime kSec = 1000 * kMs;
constexpr SimTime kNever = UINT64_MAX;

class Scheduler {
public:
    using Handle = uint64_t;

    SimTime now() const { return now_; }
    // Schedules fn at time t (not earlier than now); owner groups events so a
    // whole model's events can be dropped when its power goes.
    Handle at(SimTime t, std::function<void()> fn, int owner = 0);
    Handle after(SimTime dt, std::function<void()> fn, int owner = 0) { return at(now_ + dt, std::move(fn), owner); }
    void cancel(Handle h);
    void cancel_owner(int owner);
    // A fresh owner id: each model instance has its own, so that resetting
    // one peripheral never drops another's events.
    int new_owner() { return ++owners_; }
    SimTime next_time() const { return events_.empty() ? kNever : events_.begin()->first.first; }
    // Runs every event due at or before t in time order, then sets now to t.
    void run_until(SimTime t);
    // Sets the clock forward without running anything (used by the wall-clock
    // pacing, which runs events itself).
    bool empty() const { return events_.empty(); }

private:
    struct Event {
        std::function<void()> fn;
        int owner;
    };
    using Key = std::pair<SimTime, uint64_t>;
    std::map<Key, Event> events_;
    std::map<Handle, Key> index_;
    SimTime now_ = 0;
    uint64_t seq_ = 0;
    int owners_ = 1000;
};
