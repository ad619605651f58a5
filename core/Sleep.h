// Hibernation and wake analysis.
#pragma once
#include <stdint.h>

#include "base/sysdata.h"

// Stores `state`, arms the wake sources (the RTC match at `wake_time` when
// state is DEPLOYED and wake_time is not 0), stores sys_data and hibernates.
// Returns only when hibernation could not be entered.
void sleep(deploy_state state, uint32_t wake_time);
// After a sleep that returned: waits awake, console answering, until the
// wake-up that sleep armed (its RTC match time) or a console byte, then sets
// sys_data.state as the wake analysis does for that cause. The byte stays in
// the receive buffer.
void stay_awake_until_wake(void);
void sleep_handler(void);
void console_off(void);
