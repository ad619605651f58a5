// Where the deployment stands: its state, the next scheduled wake-up, where
// the next "gdata" continues and the samples taken. This module owns them:
// every change is one of the functions below, and they are stored in a
// record of their own (base/eeprom_map.h) before every hibernation and at
// once when a deployment is stopped, so that a stop holds through any reset.
#pragma once
#include <stdint.h>

#include "base/sysdata.h"

struct DeploymentState {
    int32_t state;  // a deploy_state
    uint32_t next_wake_up;
    uint32_t next_gdata_offset;
    uint32_t samples_taken;
};
static_assert(sizeof(DeploymentState) == 16, "stored record is 16 bytes");

const DeploymentState &deployment(void);

// Whether the state is `state`. The stored word is compared whole: a damaged
// record's value matches none of the states.
bool deployment_is(deploy_state state);

// A new deployment starts at `start_time` (RTC seconds): no sample taken yet,
// its schedule counted from then.
void deployment_begin(uint32_t start_time);
// After a scheduled sample: the next wake-up is one sampling period after the
// last, or, hour-aligned, the next slot after now.
void deployment_schedule_next(void);
// A sample was taken (the next one's record number).
void deployment_count_sample(void);
// The next "gdata" sends the data file from `offset`.
void deployment_gdata_from(uint32_t offset);

// A deployment runs on, after its start or one of its steps: DEPLOYED when
// samples are scheduled (a sampling period), COMMAND when polled (period 0).
void deployment_run(uint32_t sampling_period);
// The host's "stop": the deployment has ended, and stays ended through any
// reset until the next start (stored at once).
void deployment_stop(void);
// The unit goes to sleep in `state` (what hibernate() stores).
void deployment_sleep_in(deploy_state state);

// Wake-ups. A keystroke turns a timed deployment into a polled command
// exchange; the schedule's wake-up resumes a running deployment, or a start
// that failed, which stays pending (the wake-up is its next attempt), and
// leaves an ended one ended; a start from power-up or reset is idle.
void deployment_woken_by_key(void);
void deployment_woken_by_schedule(void);
void deployment_powered_up(void);
// A start that failed is not attempted again (the operator pressed a key).
void deployment_cancel_start(void);

// Loading and storing, for config_store: `earlier` is the state words of an
// earlier build's settings record, taken over when the state's own store
// holds none.
enum DeploymentLoad : uint8_t { DEPLOYMENT_LOADED, DEPLOYMENT_BLANK, DEPLOYMENT_ONE_COPY_DAMAGED, DEPLOYMENT_DAMAGED };
DeploymentLoad deployment_state_load(const uint32_t earlier[4]);
[[nodiscard]] uint32_t deployment_state_store(void);
