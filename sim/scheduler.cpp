/*
 * Keeps pending callbacks in reusable slots, with a vector of keys sorted by time beside them, and
 * runs them as run_until moves the clock. Each live slot has one key in the queue, so cancelling
 * or running an event must take away both.
 */
#include "scheduler.h"

Scheduler::Handle Scheduler::at(SimTime t, std::function<void()> fn, int owner) {
    if (t < now_) t = now_;
    uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = uint32_t(slots_.size());
        slots_.emplace_back();
    }
    Slot &s = slots_[slot];
    s.fn = std::move(fn);
    s.owner = owner;
    s.live = true;
    live_++;
    // The new key is the latest of its time: it goes before every key due at
    // or before t (they sit behind it, nearer the back).
    size_t i = queue_.size();
    while (i > 0 && queue_[i - 1].t <= t) i--;
    queue_.insert(queue_.begin() + long(i), Key{t, slot});
    // Adding 1 keeps the low half from being 0: slot 0 at generation 1 gives 0x100000001.
    // free_slot raises the generation, so cancel ignores an old handle to a reused slot.
    return uint64_t(s.gen) << 32 | (slot + 1);
}

void Scheduler::free_slot(uint32_t slot) {
    Slot &s = slots_[slot];
    s.fn = nullptr;
    s.live = false;
    s.gen++;
    live_--;
    free_.push_back(slot);
}

void Scheduler::remove_key(uint32_t slot) {
    for (size_t i = queue_.size(); i-- > 0;)
        if (queue_[i].slot == slot) {
            queue_.erase(queue_.begin() + long(i));
            return;
        }
}

void Scheduler::cancel(Handle h) {
    const uint64_t slot = (h & 0xFFFFFFFFu) - 1;
    if (h == 0 || slot >= slots_.size()) return;
    if (slots_[slot].live && slots_[slot].gen == uint32_t(h >> 32)) {
        remove_key(uint32_t(slot));
        free_slot(uint32_t(slot));
    }
}

void Scheduler::cancel_owner(int owner) {
    for (uint32_t i = 0; i < slots_.size(); i++)
        if (slots_[i].live && slots_[i].owner == owner) {
            remove_key(i);
            free_slot(i);
        }
}

void Scheduler::run_until(SimTime t) {
    while (!queue_.empty() && queue_.back().t <= t) {
        const Key k = queue_.back();
        queue_.pop_back();
        now_ = k.t;
        // The callback is moved out and its slot freed before the call, because fn may schedule
        // events that reuse this slot or reallocate slots_.
        std::function<void()> fn = std::move(slots_[k.slot].fn);
        free_slot(k.slot);
        events_run_++;
        fn();
    }
    if (t > now_) now_ = t;
}
