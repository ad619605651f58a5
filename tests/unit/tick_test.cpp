// Deadlines on the 10 ms tick and on the RTC: expiry at exactly their length,
// the same across the counts' wrap, a restart that counts afresh, and the
// hardware limit that the RTC ends when the tick has stopped.
#include <gtest/gtest.h>

#include "base/tick.h"
#include "board_fixture.h"
#include "chip/chip.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "core/board_init.h"

namespace {

class Deadlines : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        Init();
    }
    // The tick's interrupt, as the board would run it: no simulated time
    // passes, so the count moves only here.
    static void tick(uint32_t n = 1) {
        for (uint32_t i = 0; i < n; i++) SysTickHandler();
    }
};

// Counts at which a deadline may start: zero, mid-range, and so close to the
// top that the deadline's end lies beyond the wrap.
const uint32_t kStarts[] = {0u, 0x7FFFFFFEu, 0xFFFFFFFDu, 0xFFFFFFFFu};

TEST_F(Deadlines, TickDeadlineExpiresAtExactlyItsLength) {
    for (uint32_t start : kStarts) {
        timer_10ms = start;
        const Deadline d = Deadline::in_ticks(3);
        for (uint32_t passed = 0; passed < 3; passed++) {
            EXPECT_FALSE(d.expired()) << start << " after " << passed;
            EXPECT_EQ(d.elapsed(), passed) << start;
            EXPECT_EQ(d.remaining(), 3 - passed) << start;
            tick();
        }
        EXPECT_TRUE(d.expired()) << start;
        EXPECT_EQ(d.remaining(), 0u) << start;
        tick(0x80000000u >> 20);  // long past: still expired, nothing left
        EXPECT_TRUE(d.expired()) << start;
        EXPECT_EQ(d.remaining(), 0u) << start;
    }
}

TEST_F(Deadlines, TickDeadlineOfZeroHasExpiredAtOnce) {
    timer_10ms = 0xFFFFFFFFu;
    EXPECT_TRUE(Deadline::in_ticks(0).expired());
}

TEST_F(Deadlines, RestartCountsTheLengthAgainFromNow) {
    timer_10ms = 0xFFFFFFF0u;
    Deadline d = Deadline::in_ticks(20);
    tick(19);
    d.restart();
    tick(19);  // across the wrap
    EXPECT_FALSE(d.expired());
    EXPECT_EQ(d.remaining(), 1u);
    tick();
    EXPECT_TRUE(d.expired());
}

TEST_F(Deadlines, RtcDeadlineExpiresAtExactlyItsLength) {
    for (uint32_t start : kStarts) {
        world_.hib.set_rtc(start);
        RtcDeadline d = RtcDeadline::in_seconds(2);
        EXPECT_FALSE(d.expired()) << start;
        EXPECT_EQ(d.remaining(), 2u) << start;
        world_.hib.set_rtc(start + 1);
        EXPECT_FALSE(d.expired()) << start;
        EXPECT_EQ(d.remaining(), 1u) << start;
        world_.hib.set_rtc(start + 2);
        EXPECT_TRUE(d.expired()) << start;
        EXPECT_EQ(d.remaining(), 0u) << start;
        d.restart();
        EXPECT_FALSE(d.expired()) << start;
        EXPECT_EQ(d.elapsed(), 0u) << start;
    }
}

// A wait on hardware ends on the tick, or, should the tick have stopped, on
// the RTC a whole second after the tick's length at the earliest.
TEST_F(Deadlines, HardwareDeadlineEndsOnTheRtcWhenTheTickStops) {
    const struct {
        uint32_t ticks, rtc_seconds;  // the RTC's limit
    } cases[] = {{10, 2}, {100, 3}, {250, 4}};
    for (const auto &c : cases) {
        timer_10ms = 0xFFFFFFFFu - c.ticks / 2;
        world_.hib.set_rtc(0xFFFFFFFFu);
        const HardwareDeadline d = HardwareDeadline::in_ticks(c.ticks);
        tick(c.ticks - 1);
        world_.hib.set_rtc(0xFFFFFFFFu + c.rtc_seconds - 1);
        EXPECT_FALSE(d.expired()) << c.ticks;
        world_.hib.set_rtc(0xFFFFFFFFu + c.rtc_seconds);  // the tick stopped one short
        EXPECT_TRUE(d.expired()) << c.ticks;

        world_.hib.set_rtc(100);
        const HardwareDeadline running = HardwareDeadline::in_ticks(c.ticks);
        tick(c.ticks);
        EXPECT_TRUE(running.expired()) << c.ticks;
    }
}

// On the board, with the tick interrupt running: a console read that gets
// nothing gives up after its whole second, within the tick after it.
TEST_F(Deadlines, TimedConsoleReadWaitsAWholeSecond) {
    UARTStdioConfig(0, 115200, PIOSC_HZ);
    const SimTime before = world_.sched.now();
    EXPECT_EQ(getchar_timed(1), -1);
    const SimTime waited = world_.sched.now() - before;
    EXPECT_GE(waited, 1 * kSec);
    EXPECT_LE(waited, 1 * kSec + 20 * kMs);
}

}  // namespace
