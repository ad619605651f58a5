// Hibernation and wake analysis.
#pragma once
#include <stdint.h>

#include "base/sample_timing.h"
#include "base/sysdata.h"

// Stores `state`, arms the wake sources (the RTC match at `wake_time` when
// state is DEPLOYED or START and wake_time is not 0), stores the settings
// (if changed) and the deployment state, and hibernates. START is a
// deployment start that failed: its wake-up is the next attempt, and a
// keystroke meanwhile leads to the main menu (with no wake-up time, only a
// keystroke wakes it). Returns only when hibernation could not be entered.
void hibernate(deploy_state state, uint32_t wake_time);
// After a sleep that returned: waits awake, console answering, until the
// wake-up that sleep armed (its RTC match time) or a console byte, then sets
// the deployment state as the wake analysis does for that cause (START: kept
// at the match, IDLE after a byte). The byte stays in the receive buffer.
void stay_awake_until_wake(void);
// The wake analysis: sets the deployment state from the wake cause. A stored
// START stays START whether the RTC match or a keystroke woke the unit;
// woken_by_key() tells which.
void sleep_handler(void);
bool woken_by_key(void);
void console_off(void);
