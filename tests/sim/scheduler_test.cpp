/*
 * Drives a simulated-time event queue and records what ran by letting each callback append a
 * letter to a string, so that one comparison checks both which events ran and in what order. The
 * tests move the clock with run_until and then look at the counters, the next due time and whether
 * the queue is empty. Ticker puts a re-armable timer into the same queue as the one-off events, to
 * check ordering, cancelling by owner and destruction.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/scheduler.h"

TEST(Scheduler, RunsEventsInTimeOrderAndSameTimeEventsInTheOrderScheduled) {
    Scheduler s;
    std::string order;
    s.at(30, [&] { order += 'c'; });
    s.at(10, [&] { order += 'a'; });
    s.at(20, [&] { order += 'b'; });
    s.at(20, [&] { order += 'B'; });
    s.at(10, [&] { order += 'A'; });
    EXPECT_EQ(s.next_time(), 10u);
    // The clock ends at the limit, not at the last event's time: four events ran by 20, now() is
    // 25 and 'c' still waits at 30.
    s.run_until(25);
    EXPECT_EQ(order, "aAbB");
    EXPECT_EQ(s.now(), 25u);
    EXPECT_EQ(s.events_run(), 4u);
    // An event scheduled by an event, due at once, runs in the same pass.
    s.at(30, [&] { s.after(0, [&] { order += 'd'; }); });
    // The limit is inclusive. 'c' runs before 'd' because it was scheduled for 30 first.
    s.run_until(30);
    EXPECT_EQ(order, "aAbBcd");
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.next_time(), kNever);
}

TEST(Scheduler, CancelsOneEventOrAnOwnersEventsAndIgnoresSpentHandles) {
    Scheduler s;
    std::string order;
    const int owner = s.new_owner(), other = s.new_owner();
    const Scheduler::Handle a = s.at(10, [&] { order += 'a'; });
    s.at(20, [&] { order += 'b'; }, owner);
    s.at(30, [&] { order += 'c'; }, owner);
    s.at(40, [&] { order += 'd'; }, other);
    s.cancel(a);
    s.cancel(a);  // twice: no effect
    s.cancel(0);
    s.cancel_owner(owner);
    EXPECT_EQ(s.next_time(), 40u);
    s.run_until(100);
    EXPECT_EQ(order, "d");
    // A handle whose event ran no longer names anything, even once its slot is reused.
    const Scheduler::Handle spent = s.at(110, [&] { order += 'e'; });
    s.run_until(110);
    // Were the spent handle to match this event, the cancel below would remove 'f' and leave "de".
    s.at(120, [&] { order += 'f'; });
    s.cancel(spent);
    s.run_until(200);
    EXPECT_EQ(order, "def");
    EXPECT_TRUE(s.empty());
}

TEST(Scheduler, NeverRunsAnEventInThePast) {
    Scheduler s;
    s.run_until(50);
    // Starts at 0 so that a callback that never ran fails the check too.
    SimTime when = 0;
    s.at(10, [&] { when = s.now(); });
    s.run_until(50);
    EXPECT_EQ(when, 50u);
}

// A model with a timer that counts its events and can re-arm itself.
struct Ticker {
    Ticker(Scheduler &s, int owner, std::string &order, char name, bool quiet = false)
        : order_(order), name_(name), timer(s, Scheduler::Timer::call<Ticker, &Ticker::fire>, this, owner, quiet) {}
    void fire() {
        order_ += name_;
        // Re-arming from inside the timer's own callback must work; a period of 0 leaves it
        // disarmed after one run.
        if (period) timer.after(period);
    }
    std::string &order_;
    char name_;
    SimTime period = 0;
    Scheduler::Timer timer;
};

TEST(Scheduler, TimersRunInOrderWithOneOffEventsAndRearmWithoutPiling) {
    Scheduler s;
    std::string order;
    const int owner = s.new_owner();
    Ticker t(s, owner, order, 't'), q(s, owner, order, 'q', true), other(s, s.new_owner(), order, 'o');
    s.at(10, [&] { order += 'a'; });
    t.timer.at(10);
    s.at(10, [&] { order += 'b'; });
    q.timer.at(5);
    q.timer.at(10);  // re-armed: the occurrence at 5 is gone
    EXPECT_TRUE(t.timer.pending());
    s.run_until(10);
    EXPECT_EQ(order, "atbq");
    EXPECT_FALSE(t.timer.pending());
    // The four are a, t, b and q: a quiet run counts in both totals, and the dropped occurrence at
    // 5 in neither.
    EXPECT_EQ(s.events_run(), 4u);
    EXPECT_EQ(s.quiet_events_run(), 1u);
    EXPECT_TRUE(s.empty());

    // A periodic timer; cancelled, and dropped with its owner's events.
    order.clear();
    t.period = 10;
    t.timer.after(10);
    // Armed at time 10, it fires at 20, 30 and 40, and the occurrence at 50 is still pending.
    s.run_until(45);
    EXPECT_EQ(order, "ttt");
    t.timer.cancel();
    t.timer.cancel();  // twice: no effect
    EXPECT_TRUE(s.empty());
    t.timer.after(10);
    q.timer.after(20);
    other.timer.after(30);
    s.at(40, [&] { order += 'x'; }, owner);
    s.cancel_owner(owner);
    EXPECT_FALSE(t.timer.pending());
    EXPECT_FALSE(q.timer.pending());
    s.run_until(100);
    EXPECT_EQ(order, "ttto");
    EXPECT_TRUE(s.empty());
}

TEST(Scheduler, ATimerIsDisarmedWhenItsModelGoes) {
    Scheduler s;
    std::string order;
    {
        Ticker gone(s, s.new_owner(), order, 'g');
        gone.timer.at(10);
    }
    // An occurrence left in the queue would call fire on a destroyed Ticker at time 10.
    EXPECT_TRUE(s.empty());
    s.run_until(20);
    EXPECT_EQ(order, "");
}
