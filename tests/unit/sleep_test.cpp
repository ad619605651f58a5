// Entering hibernation for a scheduled wake-up: a wake-up time that comes
// while the console drains and the record is stored is moved ahead again, so
// the unit never hibernates past its own schedule, also across the RTC's
// wrap; a sleep that fails leaves the unit awake until that wake-up.
#include <gtest/gtest.h>

#include <cstring>

#include "board_fixture.h"
#include "chip/chip.h"
#include "console/uartstdio.h"
#include "core/board_init.h"
#include "core/hibernation.h"
#include "sampling/deployment_state.h"

namespace {

class Sleeping : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        Init();
        run_for(50 * kMs);
    }
};

TEST_F(Sleeping, WakeUpTimeThatPassesWhileGoingToSleepIsMovedAhead) {
    // 0.9 s into a second, with a full second of console output waiting at 9600 baud.
    world_.hib.set_rtc(3900000000u);
    run_for(900 * kMs);
    UARTStdioConfig(0, 9600, PIOSC_HZ);
    static unsigned char text[1000];
    memset(text, 'z', sizeof text);
    UARTwrite(text, sizeof text);

    hibernate(DEPLOYED, HibernateRTCGet());  // the hibernation request is not carried out here
    EXPECT_TRUE(deployment_is(DEPLOYED));
    EXPECT_GT(world_.hib.match(), world_.hib.rtc_seconds());
    EXPECT_TRUE(world_.hib.wake_enabled(HIB_CTL_RTCWEN));
}

// Two seconds ahead when the unit starts to go to sleep, one second ahead
// once the console has drained: moved to two seconds from then, never kept
// closer than that.
TEST_F(Sleeping, WakeUpTimeComingCloseWhileGoingToSleepIsMovedAhead) {
    world_.hib.set_rtc(3900000000u);
    UARTStdioConfig(0, 9600, PIOSC_HZ);
    static unsigned char text[1000];
    memset(text, 'z', sizeof text);
    UARTwrite(text, sizeof text);  // about 1.04 s at 9600 baud
    hibernate(DEPLOYED, HibernateRTCGet() + 2);
    EXPECT_EQ(world_.hib.rtc_seconds(), 3900000001u);
    EXPECT_EQ(world_.hib.match(), 3900000003u);
}

TEST_F(Sleeping, WakeUpTimeAlreadyPastBecomesTwoSecondsFromNow) {
    world_.hib.set_rtc(3900000000u);
    hibernate(DEPLOYED, 3899999000u);
    EXPECT_EQ(world_.hib.match(), 3900000002u);
    hibernate(DEPLOYED, 3900000002u);
    EXPECT_EQ(world_.hib.match(), 3900000002u);
    hibernate(DEPLOYED, 3900000003u);
    EXPECT_EQ(world_.hib.match(), 3900000003u);
}

TEST_F(Sleeping, AFailedStartSleepsUntilItsNextAttemptOrAKey) {
    world_.hib.set_rtc(3900000000u);
    hibernate(START, 3900000600u);
    EXPECT_TRUE(deployment_is(START));
    EXPECT_EQ(world_.hib.match(), 3900000600u);
    EXPECT_TRUE(world_.hib.wake_enabled(HIB_CTL_RTCWEN));
    EXPECT_TRUE(world_.hib.wake_enabled(HIB_CTL_PINWEN));
}

TEST_F(Sleeping, WakeUpTimesAcrossTheWrap) {
    const struct {
        uint32_t now, wake, match;
    } cases[] = {
        {0xFFFFFFF0u, 0xFFFFFFF1u, 0xFFFFFFF2u},  // less than three seconds ahead
        {0xFFFFFFFEu, 0xFFFFFF00u, 1u},           // past; two seconds on is count 0, which is moved to 1
        {0xFFFFFFFFu, 0xFFFFFFF0u, 1u},           // past, from the last count
        {0xFFFFFF00u, 100u, 100u},                // ahead, beyond the wrap
        {5u, 0xFFFFFFF0u, 7u},                    // past, before the wrap
    };
    for (const auto &c : cases) {
        world_.hib.set_rtc(c.now);
        hibernate(DEPLOYED, c.wake);
        EXPECT_EQ(world_.hib.match(), c.match) << c.now << " " << c.wake;
    }
}

struct FailedSleep {
    const char *name;
    bool eeprom_fails;
    uint32_t wake;  // 0: wake by key only
    bool key;
    deploy_state stored, after;
};

TEST_F(Sleeping, AFailedSleepWaitsAwakeForItsWakeUp) {
    const FailedSleep cases[] = {
        {"store fails, RTC wake", true, 3900000060u, false, DEPLOYED, DEPLOYED},
        {"refused, RTC wake", false, 3900000060u, false, DEPLOYED, DEPLOYED},
        {"refused, key during a timed sleep", false, 3900000060u, true, DEPLOYED, COMMAND},
        {"refused, key in polled mode", false, 0, true, COMMAND, COMMAND},
        {"refused, key after an idle sleep", false, 0, true, IDLE, IDLE},
        // A start that failed: its next attempt, or the main menu after a key.
        {"refused, RTC wake for a start again", false, 3900000600u, false, START, START},
        {"refused, key between attempts at a start", false, 3900000600u, true, START, IDLE},
    };
    for (const FailedSleep &c : cases) {
        world_.hib.set_rtc(3900000000u);
        world_.eeprom.fail_program = c.eeprom_fails;
        world_.hib.refuse_hibernation = !c.eeprom_fails;
        deployment_count_sample();  // something to store
        UARTFlushRx();
        hibernate(c.stored, c.wake);
        if (c.key) {
            run_for(5 * kSec);
            type("x");
        }
        stay_awake_until_wake();
        const uint32_t now = HibernateRTCGet();
        if (c.key) {
            EXPECT_LT(now, c.wake == 0 ? 3900000010u : c.wake) << c.name;
            EXPECT_EQ(UARTRxBytesAvail(), 1) << c.name;
        } else {
            EXPECT_EQ(now, c.wake) << c.name;
        }
        EXPECT_EQ(deployment().state, c.after) << c.name;
        // The console is back on and answers.
        EXPECT_TRUE(board_->gpio('L').level(0)) << c.name;
        run_for(50 * kMs);
        take_output();
        UARTwrite((const unsigned char *)"ok", 2);
        run_for(10 * kMs);
        EXPECT_EQ(take_output(), "ok") << c.name;
    }
    world_.eeprom.fail_program = false;
    world_.hib.refuse_hibernation = false;
}

}  // namespace
