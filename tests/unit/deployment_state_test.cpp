// The deployment state's transitions, from every state the record can hold,
// a damaged one included: each transition gives the state the deployment
// controller and the wake analysis rely on, and leaves alone what it must.
#include <gtest/gtest.h>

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

}  // namespace
