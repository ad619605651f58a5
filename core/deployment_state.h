// Where the deployment stands. The state and the schedule are kept in the
// configuration record (sys_data.state, sys_data.nextWakeUp), which is
// stored before every hibernation, so that they survive the reset a wake-up
// is; every change of them is one of the functions below.
#pragma once
#include <stdint.h>

#include "base/sysdata.h"

// Whether the state is `state`. The stored word is compared whole: a damaged
// record's value matches none of the states.
bool deployment_is(deploy_state state);

// A new deployment starts at `start_time` (RTC seconds): no sample taken yet,
// its schedule counted from then.
void deployment_begin(uint32_t start_time);
// After a scheduled sample: the next wake-up is one sampling period after the
// last, or, hour-aligned, the next slot after now.
void deployment_schedule_next(void);

// A deployment runs on, after its start or one of its steps: DEPLOYED when
// samples are scheduled (a sampling period), COMMAND when polled (period 0).
void deployment_run(uint32_t sampling_period);
// The host's "stop": the deployment has ended.
void deployment_stop(void);
// The unit goes to sleep in `state` (what hibernate() stores).
void deployment_sleep_in(deploy_state state);

// Wake-ups. A keystroke turns a timed deployment into a polled command
// exchange; the schedule's wake-up resumes the deployment, except a start that
// failed, which stays pending (the wake-up is its next attempt); a start from
// power-up or reset is idle.
void deployment_woken_by_key(void);
void deployment_woken_by_schedule(void);
void deployment_powered_up(void);
// A start that failed is not attempted again (the operator pressed a key).
void deployment_cancel_start(void);
