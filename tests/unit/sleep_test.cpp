// Entering hibernation for a scheduled wake-up: a wake-up time that comes
// while the console drains and the record is stored is moved ahead again, so
// the unit never hibernates past its own schedule.
#include <gtest/gtest.h>

#include <cstring>

#include "board_fixture.h"
#include "chip/chip.h"
#include "console/uartstdio.h"
#include "core/Init.h"
#include "core/Sleep.h"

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

    sleep(DEPLOYED, HibernateRTCGet());  // the hibernation request is not carried out here
    EXPECT_EQ(sys_data.state, DEPLOYED);
    EXPECT_GT(world_.hib.match(), world_.hib.rtc_seconds());
    EXPECT_TRUE(world_.hib.wake_enabled(HIB_CTL_RTCWEN));
}

TEST_F(Sleeping, WakeUpTimeAlreadyPastBecomesTwoSecondsFromNow) {
    world_.hib.set_rtc(3900000000u);
    sleep(DEPLOYED, 3899999000u);
    EXPECT_EQ(world_.hib.match(), 3900000002u);
    sleep(DEPLOYED, 3900000002u);
    EXPECT_EQ(world_.hib.match(), 3900000002u);
    sleep(DEPLOYED, 3900000003u);
    EXPECT_EQ(world_.hib.match(), 3900000003u);
}

}  // namespace
