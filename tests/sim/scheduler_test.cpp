#include <gtest/gtest.h>

#include <string>

#include "scheduler.h"

TEST(Scheduler, RunsEventsInTimeOrderAndSameTimeEventsInTheOrderScheduled) {
    Scheduler s;
    std::string order;
    s.at(30, [&] { order += 'c'; });
    s.at(10, [&] { order += 'a'; });
    s.at(20, [&] { order += 'b'; });
    s.at(20, [&] { order += 'B'; });
    s.at(10, [&] { order += 'A'; });
    EXPECT_EQ(s.next_time(), 10u);
    s.run_until(25);
    EXPECT_EQ(order, "aAbB");
    EXPECT_EQ(s.now(), 25u);
    EXPECT_EQ(s.events_run(), 4u);
    // An event scheduled by an event, due at once, runs in the same pass.
    s.at(30, [&] { s.after(0, [&] { order += 'd'; }); });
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
    s.at(120, [&] { order += 'f'; });
    s.cancel(spent);
    s.run_until(200);
    EXPECT_EQ(order, "def");
    EXPECT_TRUE(s.empty());
}

TEST(Scheduler, NeverRunsAnEventInThePast) {
    Scheduler s;
    s.run_until(50);
    SimTime when = 0;
    s.at(10, [&] { when = s.now(); });
    s.run_until(50);
    EXPECT_EQ(when, 50u);
}
