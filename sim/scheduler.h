// Simulated time and its single event queue. Time is in nanoseconds since the
// simulator started; nothing else in the simulator keeps time.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

using SimTime = uint64_t;
constexpr SimTime kNs = 1;
constexpr SimTime kUs = 1000;
constexpr SimTime kMs = 1000 * kUs;
constexpr SimTime kSec = 1000 * kMs;
constexpr SimTime kNever = UINT64_MAX;

class Scheduler {
public:
    // Names one scheduled event; 0 never names one.
    using Handle = uint64_t;

    SimTime now() const { return now_; }
    // Schedules fn at time t (not earlier than now); owner groups events so a
    // whole model's events can be dropped when its power goes. Events due at
    // the same time run in the order they were scheduled.
    Handle at(SimTime t, std::function<void()> fn, int owner = 0);
    Handle after(SimTime dt, std::function<void()> fn, int owner = 0) { return at(now_ + dt, std::move(fn), owner); }
    void cancel(Handle h);
    void cancel_owner(int owner);
    // A fresh owner id: each model instance has its own, so that resetting
    // one peripheral never drops another's events.
    int new_owner() { return ++owners_; }
    SimTime next_time() const { return queue_.empty() ? kNever : queue_.back().t; }
    // Runs every event due at or before t in time order, then sets now to t.
    void run_until(SimTime t);
    bool empty() const { return live_ == 0; }
    // How many events have run so far.
    uint64_t events_run() const { return events_run_; }

private:
    // Events live in slots that are reused (no allocation per event). The
    // queue holds (time, slot) keys, latest first, and among keys of one time
    // the last scheduled first: the next event is at the back. A handful of
    // events are pending at any time and most new ones are due soonest, so a
    // sorted vector searched from the back beats a heap or a tree.
    struct Slot {
        std::function<void()> fn;
        int owner = 0;
        uint32_t gen = 1;
        bool live = false;
    };
    struct Key {
        SimTime t;
        uint32_t slot;
    };
    void free_slot(uint32_t slot);
    void remove_key(uint32_t slot);

    std::vector<Key> queue_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t live_ = 0;
    uint64_t events_run_ = 0;
    SimTime now_ = 0;
    int owners_ = 1000;
};
