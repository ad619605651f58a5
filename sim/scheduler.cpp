#include "scheduler.h"

#include <vector>

Scheduler::Handle Scheduler::at(SimTime t, std::function<void()> fn, int owner) {
    if (t < now_) t = now_;
    const Key key{t, ++seq_};
    events_.emplace(key, Event{std::move(fn), owner});
    index_.emplace(key.second, key);
    return key.second;
}

void Scheduler::cancel(Handle h) {
    auto it = index_.find(h);
    if (it == index_.end()) return;
    events_.erase(it->second);
    index_.erase(it);
}

void Scheduler::cancel_owner(int owner) {
    std::vector<Handle> doomed;
    for (auto &e : events_)
        if (e.second.owner == owner) doomed.push_back(e.first.second);
    for (Handle h : doomed) cancel(h);
}

void Scheduler::run_until(SimTime t) {
    while (!events_.empty() && events_.begin()->first.first <= t) {
        auto it = events_.begin();
        now_ = it->first.first;
        std::function<void()> fn = std::move(it->second.fn);
        index_.erase(it->first.second);
        events_.erase(it);
        fn();
    }
    if (t > now_) now_ = t;
}
