/*
 * Runs callbacks in time order from one queue sorted with the earliest key at the back, where it
 * is cheap to remove. A key stands either for a Timer owned elsewhere or for a slot holding a
 * one-off function. Slots are reused, and their generation number tells an old handle from a
 * current one. live_ goes up with each inserted key and down when it is run or cancelled.
 */
#include "runtime/scheduler.h"

// Events of equal time run in the order they were added: putting 20 into 30, 20, 10 gives 30, new
// 20, old 20, 10, and the old one leaves first.
void Scheduler::insert(SimTime t, Timer *timer, uint32_t slot) {
    live_++;
    // The new key is the latest of its time: it goes before every key due at
    // or before t (they sit behind it, nearer the back).
    size_t i = queue_.size();
    while (i > 0 && queue_[i - 1].t <= t) i--;
    if (i == queue_.size()) queue_.push_back(Key{t, timer, slot});
    else queue_.insert(queue_.begin() + long(i), Key{t, timer, slot});
}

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
    insert(t, nullptr, slot);
    // slot + 1 keeps a handle from being 0, which cancel ignores. Slot 2 in generation 5 gives 5
    // in the upper half and 3 in the lower.
    return uint64_t(s.gen) << 32 | (slot + 1);
}

void Scheduler::arm(Timer *timer, SimTime t) {
    if (timer->pending_) disarm(timer);
    if (t < now_) t = now_;
    timer->pending_ = true;
    insert(t, timer, 0);
}

void Scheduler::disarm(Timer *timer) {
    for (size_t i = queue_.size(); i-- > 0;)
        if (queue_[i].timer == timer) {
            queue_.erase(queue_.begin() + long(i));
            break;
        }
    timer->pending_ = false;
    live_--;
}

void Scheduler::free_slot(uint32_t slot) {
    Slot &s = slots_[slot];
    s.fn = nullptr;
    s.live = false;
    // Handles given out for the earlier use no longer match, so a late cancel cannot hit the
    // slot's next event.
    s.gen++;
    live_--;
    free_.push_back(slot);
}

void Scheduler::remove_slot_key(uint32_t slot) {
    for (size_t i = queue_.size(); i-- > 0;)
        if (!queue_[i].timer && queue_[i].slot == slot) {
            queue_.erase(queue_.begin() + long(i));
            return;
        }
}

void Scheduler::cancel(Handle h) {
    const uint64_t slot = (h & 0xFFFFFFFFu) - 1;
    if (h == 0 || slot >= slots_.size()) return;
    if (slots_[slot].live && slots_[slot].gen == uint32_t(h >> 32)) {
        remove_slot_key(uint32_t(slot));
        free_slot(uint32_t(slot));
    }
}

void Scheduler::cancel_owner(int owner) {
    for (uint32_t i = 0; i < slots_.size(); i++)
        if (slots_[i].live && slots_[i].owner == owner) {
            remove_slot_key(i);
            free_slot(i);
        }
    // Going from the back, an erased key shifts only keys already visited.
    for (size_t i = queue_.size(); i-- > 0;) {
        Timer *timer = queue_[i].timer;
        if (timer && timer->owner_ == owner) disarm(timer);
    }
}

void Scheduler::run_due(SimTime t) {
    while (!queue_.empty() && queue_.back().t <= t) {
        const Key k = queue_.back();
        queue_.pop_back();
        now_ = k.t;
        events_run_++;
        live_--;
        if (Timer *timer = k.timer) {
            timer->pending_ = false;
            if (timer->quiet_) quiet_run_++;
            timer->fn_(timer->object_);
        } else {
            // The function is moved out and the slot freed before the call, because fn may
            // schedule events that reuse the slot or make slots_ grow. What it schedules at or
            // before t still runs in this loop.
            std::function<void()> fn = std::move(slots_[k.slot].fn);
            live_++;  // free_slot counts it off
            free_slot(k.slot);
            fn();
        }
    }
}
