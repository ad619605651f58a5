// The deployment state's transitions, from every state the record can hold,
// a damaged one included: each transition gives the state the deployment
// controller and the wake analysis rely on, and leaves alone what it must.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "core/board_init.h"
#include "core/deployment_state.h"

namespace {

// A stored word that is no state: its low byte is DEPLOYED's.
constexpr int32_t kDamaged = 0x102;

struct Transition {
    const char *name;
    void (*apply)(void);
    int32_t after[5];  // from IDLE, START, DEPLOYED, COMMAND, kDamaged
};

void run_timed(void) { deployment_run(600); }
void run_polled(void) { deployment_run(0); }
void sleep_in_start(void) { deployment_sleep_in(START); }

TEST(DeploymentState, TransitionsFromEveryStoredState) {
    const int32_t from[5] = {IDLE, START, DEPLOYED, COMMAND, kDamaged};
    const Transition cases[] = {
        {"timed deployment runs on", run_timed, {DEPLOYED, DEPLOYED, DEPLOYED, DEPLOYED, DEPLOYED}},
        {"polled deployment runs on", run_polled, {COMMAND, COMMAND, COMMAND, COMMAND, COMMAND}},
        {"stop", deployment_stop, {IDLE, IDLE, IDLE, IDLE, IDLE}},
        {"sleep pending a start", sleep_in_start, {START, START, START, START, START}},
        {"woken by a key", deployment_woken_by_key, {IDLE, START, COMMAND, COMMAND, kDamaged}},
        {"woken by the schedule", deployment_woken_by_schedule, {DEPLOYED, START, DEPLOYED, DEPLOYED, DEPLOYED}},
        {"powered up", deployment_powered_up, {IDLE, IDLE, IDLE, IDLE, IDLE}},
        {"start cancelled", deployment_cancel_start, {IDLE, IDLE, DEPLOYED, COMMAND, kDamaged}},
    };
    for (const Transition &c : cases) {
        for (int i = 0; i < 5; i++) {
            sys_data.state = from[i];
            c.apply();
            EXPECT_EQ(sys_data.state, c.after[i]) << c.name << " from " << from[i];
        }
    }
}

TEST(DeploymentState, ADamagedStoredWordIsNoState) {
    for (deploy_state s : {IDLE, START, DEPLOYED, COMMAND}) {
        sys_data.state = s;
        EXPECT_TRUE(deployment_is(s)) << int(s);
        sys_data.state = kDamaged;
        EXPECT_FALSE(deployment_is(s)) << int(s);
    }
}

class Schedule : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        Init();
        run_for(50 * kMs);
    }
};

TEST_F(Schedule, ABeginningCountsFromItsStartWithNoSampleTaken) {
    sys_data.nextWakeUp = 1;
    sys_data.current_sample = 77;
    deployment_begin(3900000000u);
    EXPECT_EQ(sys_data.nextWakeUp, 3900000000u);
    EXPECT_EQ(sys_data.current_sample, 0u);
}

// The next wake-up after a sample: a fixed cadence counts from the last
// wake-up whatever the clock says; an hour-aligned one takes the first slot
// of the hour not before now; a polled deployment has none to move.
TEST_F(Schedule, NextWakeUpFixedOrHourAligned) {
    const uint32_t hour = 3899998800u;  // a whole hour of the calendar
    struct Case {
        const char *name;
        int32_t aligned;
        uint32_t period, last, now, next;
    } cases[] = {
        {"fixed", 0, 600, hour + 2, hour + 25, hour + 602},
        {"fixed, woken late", 0, 600, hour + 2, hour + 3000, hour + 602},
        {"aligned", 1, 600, hour + 2, hour + 25, hour + 600},
        {"aligned, now on a slot", 1, 600, hour + 2, hour + 600, hour + 600},
        {"aligned, into the next hour", 1, 900, hour + 2700, hour + 3599, hour + 3600},
        {"aligned, polled", 1, 0, hour + 2, hour + 25, hour + 2},
    };
    for (const Case &c : cases) {
        sys_data.sample_aligned = c.aligned;
        sys_data.sampling_period = c.period;
        sys_data.nextWakeUp = c.last;
        world_.hib.set_rtc(c.now);
        deployment_schedule_next();
        EXPECT_EQ(sys_data.nextWakeUp, c.next) << c.name;
    }
}

}  // namespace
