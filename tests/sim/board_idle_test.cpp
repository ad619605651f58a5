// The idle primitive: a wait steps through simulated time at most 1 ms at a
// time, but one that only reads the RTC count skips the steps in which
// nothing it sees changes. Either way the wait sees every change at the
// same simulated time.
#include <gtest/gtest.h>

#include "board/board.h"
#include "chip/tm4c123.h"
#include "board/world.h"
#include "program/board_devices.h"

namespace {

TEST(BoardIdle, AWaitOnTheRtcSeesItsCountChangeWhenSteppingWould) {
    struct Case {
        const char *wait;
        uint32_t also_read;   // 0: none
        uint32_t also_write;  // 0: none
        SimTime event_at;     // an event on the way (0: none)
        SimTime sees_at;      // when the wait sees the count change
        int idles;            // the wait's idle calls until then
    };
    // The RTC count changes at 1 s; the wait starts at 1.234567 ms, off the
    // 1 ms steps the count changes in: the first step past it is 1000.234567
    // ms. After an event the steps start from the event.
    const SimTime start = 1234567;
    const Case cases[] = {
        {"reads the count only", 0, 0, 0, 1000234567, 1},
        {"also reads the RTC's subseconds", HIB_BASE + HIB_O_RTCSS, 0, 0, 1000234567, 999},
        {"also reads the system tick's count", NVIC_ST_CURRENT, 0, 0, 1000234567, 999},
        {"also writes a register", 0, GPIO_PORTF_BASE + GPIO_O_DIR, 0, 1000234567, 999},
        {"meets an event on the way", 0, 0, 500 * kMs + 7, 1000000007, 2},
        {"steps past an event", HIB_BASE + HIB_O_RTCSS, 0, 500 * kMs + 7, 1000000007, 999},
    };
    for (const Case &c : cases) {
        World world;
        BoardDevices devices(world);
        world.hib.set_rtc(100);
        Board board(world);
        if (c.also_write) board.write(SYSCTL_BASE + SYSCTL_RCGC_BASE + 4 * SYSCTL_CLASS_GPIO, 1u << 5);  // port F
        world.sched.run_until(start);
        SimTime event_ran = 0;
        if (c.event_at) world.sched.at(c.event_at, [&] { event_ran = world.sched.now(); });
        int idles = 0;
        while (board.read(HIB_BASE + HIB_O_RTCC) == 100) {
            if (c.also_read) board.read(c.also_read);
            if (c.also_write) board.write(c.also_write, 0);
            board.idle();
            idles++;
        }
        EXPECT_EQ(world.sched.now(), c.sees_at) << c.wait;
        EXPECT_EQ(idles, c.idles) << c.wait;
        EXPECT_EQ(event_ran, c.event_at) << c.wait;
    }
}

}  // namespace
