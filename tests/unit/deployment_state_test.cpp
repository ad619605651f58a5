// The deployment state's transitions, from every state the record can hold,
// a damaged one included: each transition gives the state the deployment
// controller and the wake analysis rely on, and leaves alone what it must.
#include <gtest/gtest.h>

#include <cstring>

#include "board_fixture.h"
#include "core/board_init.h"
#include "base/eeprom_map.h"
#include "sampling/config_store.h"
#include "sampling/deployment_state.h"

namespace {

// A stored word that is no state: its low byte is DEPLOYED's.
constexpr int32_t kDamaged = 0x102;

struct Transition {
    const char *name;
    void (*apply)(void);
    int32_t after[5];  // from IDLE, START, DEPLOYED, COMMAND, kDamaged
};

// The board up, with the deployment state that the EEPROM holds loaded.
class States : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        Init();
        run_for(50 * kMs);
    }
    // Puts `state` in the state's store as its only copy and loads it.
    void load(const DeploymentState &state) {
        uint8_t copy[sizeof state + STORED_TRAILER_BYTES];
        stored_encode(kStatePlace, &state, 1, copy);
        std::memcpy(&world_.eeprom.bytes[EEPROM_STATE_COPY0], copy, sizeof copy);
        std::memset(&world_.eeprom.bytes[EEPROM_STATE_COPY1], 0xFF, sizeof copy);
        EXPECT_EQ(deployment_state_load(nullptr), DEPLOYMENT_LOADED);
    }
    void load_state(int32_t state) { load({state, 0, 0, 0}); }
};

void run_timed(void) { deployment_run(600); }
void run_polled(void) { deployment_run(0); }
void sleep_in_start(void) { deployment_sleep_in(START); }

TEST_F(States, TransitionsFromEveryStoredState) {
    const int32_t from[5] = {IDLE, START, DEPLOYED, COMMAND, kDamaged};
    const Transition cases[] = {
        {"timed deployment runs on", run_timed, {DEPLOYED, DEPLOYED, DEPLOYED, DEPLOYED, DEPLOYED}},
        {"polled deployment runs on", run_polled, {COMMAND, COMMAND, COMMAND, COMMAND, COMMAND}},
        {"stop", deployment_stop, {IDLE, IDLE, IDLE, IDLE, IDLE}},
        {"sleep pending a start", sleep_in_start, {START, START, START, START, START}},
        {"woken by a key", deployment_woken_by_key, {IDLE, START, COMMAND, COMMAND, kDamaged}},
        // an ended deployment stays ended, whatever match the RTC still holds
        {"woken by the schedule", deployment_woken_by_schedule, {IDLE, START, DEPLOYED, DEPLOYED, kDamaged}},
        {"powered up", deployment_powered_up, {IDLE, IDLE, IDLE, IDLE, IDLE}},
        {"start cancelled", deployment_cancel_start, {IDLE, IDLE, DEPLOYED, COMMAND, kDamaged}},
    };
    for (const Transition &c : cases) {
        for (int i = 0; i < 5; i++) {
            load_state(from[i]);
            c.apply();
            EXPECT_EQ(deployment().state, c.after[i]) << c.name << " from " << from[i];
        }
    }
}

TEST_F(States, ADamagedStoredWordIsNoState) {
    for (deploy_state s : {IDLE, START, DEPLOYED, COMMAND}) {
        load_state(s);
        EXPECT_TRUE(deployment_is(s)) << int(s);
        load_state(kDamaged);
        EXPECT_FALSE(deployment_is(s)) << int(s);
    }
}

// The stop is stored at once: it holds through a reset before any sleep.
TEST_F(States, AStopIsStoredAtOnce) {
    load({COMMAND, 5, 6, 7});
    deployment_stop();
    EXPECT_EQ(deployment_state_load(nullptr), DEPLOYMENT_LOADED);
    EXPECT_TRUE(deployment_is(IDLE));
    EXPECT_EQ(deployment().samples_taken, 7u);
}

TEST_F(States, ABeginningCountsFromItsStartWithNoSampleTaken) {
    load({IDLE, 1, 0, 77});
    deployment_begin(3900000000u);
    EXPECT_EQ(deployment().next_wake_up, 3900000000u);
    EXPECT_EQ(deployment().samples_taken, 0u);
}

// The next wake-up after a sample: a fixed cadence counts from the last
// wake-up whatever the clock says; an hour-aligned one takes the first slot
// of the hour not before now; a polled deployment has none to move.
TEST_F(States, NextWakeUpFixedOrHourAligned) {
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
        systemData s = settings();
        s.sample_aligned = (uint8_t)c.aligned;
        s.sampling_period = c.period;
        settings_replace(s);
        load({DEPLOYED, c.last, 0, 0});
        world_.hib.set_rtc(c.now);
        deployment_schedule_next();
        EXPECT_EQ(deployment().next_wake_up, c.next) << c.name;
    }
}

}  // namespace
