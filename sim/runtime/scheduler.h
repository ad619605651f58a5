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

    Scheduler() = default;
    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;

    SimTime now() const { return now_; }
    // Schedules fn at time t (not earlier than now); owner groups events so a
    // whole model's events can be dropped when its power goes. Events due at
    // the same time run in the order they were scheduled.
    Handle at(SimTime t, std::function<void()> fn, int owner = 0);
    Handle after(SimTime dt, std::function<void()> fn, int owner = 0) { return at(now_ + dt, std::move(fn), owner); }
    void cancel(Handle h);
    // Drops the owner's events and disarms its timers.
    void cancel_owner(int owner);
    // A fresh owner id: each model instance has its own, so that resetting
    // one peripheral never drops another's events.
    int new_owner() { return ++owners_; }
    SimTime next_time() const { return queue_.empty() ? kNever : queue_.back().t; }
    // Runs every event due at or before t in time order, then sets now to t.
    void run_until(SimTime t) {
        if (!queue_.empty() && queue_.back().t <= t) run_due(t);
        if (t > now_) now_ = t;
    }
    bool empty() const { return live_ == 0; }
    // How many events have run so far.
    uint64_t events_run() const { return events_run_; }
    // How many of them were quiet timers: the board looks for newly raised
    // interrupts only when other events have run.
    uint64_t quiet_events_run() const { return quiet_run_; }

    // A model's own event that comes again and again (a frame on a serial
    // bus, the system tick, a byte on a line, a conversion): a member
    // function, armed without allocating or moving a callable object, at
    // most one occurrence pending. A quiet timer promises that its event
    // changes no interrupt line.
    class Timer {
    public:
        template <class T, void (T::*Method)()>
        static void call(void *object) {
            (static_cast<T *>(object)->*Method)();
        }
        Timer(Scheduler &s, void (*fn)(void *), void *object, int owner, bool quiet = false)
            : sched_(s), fn_(fn), object_(object), owner_(owner), quiet_(quiet) {}
        ~Timer() { cancel(); }
        Timer(const Timer &) = delete;
        Timer &operator=(const Timer &) = delete;

        // Arms the timer for time t (not earlier than now), dropping an
        // occurrence still pending. Most often it is due before every
        // pending event: its key goes to the back at once.
        void at(SimTime t) {
            std::vector<Key> &q = sched_.queue_;
            if (!pending_ && t >= sched_.now_ && (q.empty() || t < q.back().t)) {
                pending_ = true;
                sched_.live_++;
                q.push_back(Key{t, this, 0});
            } else {
                sched_.arm(this, t);
            }
        }
        void after(SimTime dt) { at(sched_.now_ + dt); }
        void cancel() {
            if (pending_) sched_.disarm(this);
        }
        bool pending() const { return pending_; }

    private:
        friend class Scheduler;
        Scheduler &sched_;
        void (*fn_)(void *);
        void *object_;
        int owner_;
        bool quiet_;
        bool pending_ = false;
    };

    // The time of the first pending event other than a quiet timer, or of
    // `also` (a quiet timer that matters to the caller all the same).
    SimTime next_loud_time(const Timer *also) const;

private:
    // One-off events live in slots that are reused (no allocation per
    // event). The queue holds (time, slot or timer) keys, latest first, and
    // among keys of one time the last scheduled first: the next event is at
    // the back. A handful of events are pending at any time and most new ones
    // are due soonest, so a sorted vector searched from the back beats a heap
    // or a tree.
    struct Slot {
        std::function<void()> fn;
        int owner = 0;
        uint32_t gen = 1;
        bool live = false;
    };
    struct Key {
        SimTime t;
        Timer *timer;   // or, when null, the slot's one-off event
        uint32_t slot;
    };
    void insert(SimTime t, Timer *timer, uint32_t slot);
    void run_due(SimTime t);
    void free_slot(uint32_t slot);
    void remove_slot_key(uint32_t slot);
    void arm(Timer *timer, SimTime t);
    void disarm(Timer *timer);

    std::vector<Key> queue_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t live_ = 0;
    uint64_t events_run_ = 0;
    uint64_t quiet_run_ = 0;
    SimTime now_ = 0;
    int owners_ = 1000;
};

inline SimTime Scheduler::next_loud_time(const Timer *also) const {
    for (auto k = queue_.rbegin(); k != queue_.rend(); ++k)
        if (!k->timer || !k->timer->quiet_ || k->timer == also) return k->t;
    return kNever;
}
