// Where the deployment stands. The state is kept in the configuration record
// (sys_data.state), which is stored before every hibernation, so that it
// survives the reset a wake-up is; every change of it is one of the
// transitions below.
#pragma once
#include <stdint.h>

#include "base/sysdata.h"

// Whether the state is `state`. The stored word is compared whole: a damaged
// record's value matches none of the states.
bool deployment_is(deploy_state state);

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
