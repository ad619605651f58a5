// Deadlines on the 10 ms tick and on the RTC: expiry at exactly their length,
// the same across the counts' wrap, a restart that counts afresh, and the
// hardware limit that the RTC ends when the tick has stopped. Deep sleeps
// with the tick's interrupt off: a delay as long as ever, the count and the
// tick's service caught up as if the tick had run, a wait on hardware that
// ends on its tick, and a wait whose timer is not clocked in deep sleep that
// never ends.
#include <gtest/gtest.h>

#include <csetjmp>

#include "base/tick.h"
#include "board_fixture.h"
#include "chip/chip.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "core/board_init.h"
#include "runtime/signals.h"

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

// The tick's instants: one seen by sleeping (the tick's handler ends the
// sleep at its instant), and every 10 ms from there.
class DeepSleeps : public Deadlines {
protected:
    SimTime tick_instant() {
        const uint32_t count = tick_now();
        while (tick_now() == count) hw_sleep();
        return world_.sched.now();
    }
    static uint32_t ticks_up_to(SimTime t, SimTime instant) { return uint32_t((t - instant) / (10 * kMs)); }
    uint64_t tick_interrupts() const { return board_->interrupts_taken()[FAULT_SYSTICK]; }
    static uint32_t service_runs;
    static void count_service() { service_runs++; }
};
uint32_t DeepSleeps::service_runs = 0;

TEST_F(DeepSleeps, DelaysLastAsLongWithTheTickCountedAsIfItHadRun) {
    tick_set_service(count_service);
    const SimTime instant = tick_instant();
    // Lengths (rest on the system clock or none), started at several points of a tick period.
    const struct {
        uint32_t ms, offset_us;
    } cases[] = {{2, 0}, {10, 3}, {25, 9999}, {100, 5000}, {250, 1}, {800, 7777}, {3000, 10000}};
    for (const auto &c : cases) {
        TimerDelay(c.offset_us * 50);  // to that point, awake
        const SimTime t0 = world_.sched.now();
        const uint32_t count0 = tick_now(), runs0 = service_runs;
        const uint64_t interrupts0 = tick_interrupts();
        TimerDelayDeepMs(c.ms);
        const SimTime t1 = world_.sched.now();
        EXPECT_EQ(t1 - t0, SimTime(c.ms) * SYSCTL_DELAY_PER_MS * 3 * 20) << c.ms;
        const uint32_t ticks = ticks_up_to(t1, instant) - ticks_up_to(t0, instant);
        EXPECT_EQ(tick_now() - count0, ticks) << c.ms << " ms from " << c.offset_us << " us";
        EXPECT_EQ(service_runs - runs0, ticks) << c.ms;
        // The tick's interrupt only in the rest of less than half a microsecond.
        EXPECT_LE(tick_interrupts() - interrupts0, 1u) << c.ms;
    }
}

// A wait on hardware that never answers sleeps deep, its own timer waking the
// core a millisecond before its limit; the tick then ends it on its instant.
TEST_F(DeepSleeps, AWaitOnSilentHardwareEndsOnItsTick) {
    const SimTime instant = tick_instant();
    for (uint32_t ticks : {1u, 2u, 10u, 100u, 300u}) {
        TimerDelay(12345);
        const uint64_t interrupts0 = tick_interrupts(), woken0 = board_->deep_wake_events()[INT_TIMER0A];
        const SimTime t0 = world_.sched.now();
        const HardwareDeadline limit = HardwareDeadline::in_ticks(ticks);
        while (!limit.expired()) limit.sleep_deep();
        EXPECT_EQ(tick_now() - limit.tick.start, ticks) << ticks;
        EXPECT_EQ((world_.sched.now() - instant) % (10 * kMs), 0u) << ticks;
        EXPECT_EQ(tick_interrupts() - interrupts0, 1u) << ticks;
        EXPECT_EQ(board_->deep_wake_events()[INT_TIMER0A] - woken0, world_.sched.now() - t0 > kMs ? 1u : 0u) << ticks;
    }
}

// Timer 0 not clocked in deep sleep: the delay it ends never ends (the
// test stops the board 2 s on).
TEST_F(DeepSleeps, ADelayWhoseTimerIsNotClockedInDeepSleepNeverEnds) {
    TimerDelayDeepMs(10);  // timer 0 set up for deep sleep
    SysCtlPeripheralDeepSleepDisable(SYSCTL_PERIPH_TIMER0);
    const SimTime t0 = world_.sched.now();
    world_.sched.at(t0 + 2 * kSec, [this] { world_.request_stop(Stop::Quit); });
    jmp_buf stop;
    board_->stop_jump = &stop;
    bool returned = false;
    if (setjmp(stop) == 0) {
        TimerDelayDeepMs(10);
        returned = true;
    }
    sim_in_simulator = 0;
    board_->stop_jump = nullptr;
    world_.stop = Stop::None;
    EXPECT_FALSE(returned);
    EXPECT_EQ(world_.sched.now(), t0 + 2 * kSec);
    EXPECT_TRUE(board_->timer0.running());
}

}  // namespace
