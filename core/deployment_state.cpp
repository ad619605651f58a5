/*
 * Moves the deployment between states by writing the shared sys_data record, which hibernate()
 * stores after calling deployment_sleep_in.
 */
#include "core/deployment_state.h"

#include "base/calendar.h"
#include "chip/chip.h"

bool deployment_is(deploy_state state) { return sys_data.state == (int32_t)state; }

void deployment_begin(uint32_t start_time) {
    sys_data.nextWakeUp = start_time;
    sys_data.current_sample = 0;
}

void deployment_schedule_next(void) {
    if (sys_data.sample_aligned == 0) {
        // Counted from the planned time, so sampling delays do not add up: 1000 plus 600 gives
        // 1600, even at 1030.
        sys_data.nextWakeUp += sys_data.sampling_period;
    } else if (sys_data.sampling_period != 0) {
        sys_data.nextWakeUp = rtc_aligned_slot(HibernateRTCGet(), sys_data.sampling_period);
    }
}

void deployment_run(uint32_t sampling_period) { sys_data.state = sampling_period != 0 ? DEPLOYED : COMMAND; }

void deployment_stop(void) { sys_data.state = IDLE; }

void deployment_sleep_in(deploy_state state) { sys_data.state = state; }

void deployment_woken_by_key(void) {
    // START and IDLE pass through unchanged, so a keystroke wake-up leaves a pending start for
    // main to cancel.
    if (deployment_is(DEPLOYED)) sys_data.state = COMMAND;
}

void deployment_woken_by_schedule(void) {
    if (!deployment_is(START)) sys_data.state = DEPLOYED;
}

void deployment_powered_up(void) { sys_data.state = IDLE; }

void deployment_cancel_start(void) {
    if (deployment_is(START)) sys_data.state = IDLE;
}
