/*
 * Keeps the deployment's state, schedule and counters in one static record, read through a const
 * reference and changed through small setters. The setters touch RAM alone, except the stop, which
 * also writes the EEPROM; other changes outlast a reset once deployment_state_store() has run.
 * Loading fills both the record and the cursor that later saves pass on, so it comes first.
 */
#include "sampling/deployment_state.h"

#include <string.h>

#include "base/calendar.h"
#include "base/eeprom_map.h"
#include "base/stored_record.h"
#include "chip/chip.h"
#include "console/console_io.h"
#include "sampling/config_store.h"

static DeploymentState s_state;
static StoredCursor s_cursor;

static const StoredRecordPlace &kPlace = kStatePlace;
static_assert(sizeof(DeploymentState) == STATE_RECORD_BYTES, "the state's stored size");

const DeploymentState &deployment(void) { return s_state; }

bool deployment_is(deploy_state state) { return s_state.state == (int32_t)state; }

void deployment_begin(uint32_t start_time) {
    s_state.next_wake_up = start_time;
    s_state.samples_taken = 0;
}

void deployment_schedule_next(void) {
    const systemData &s = settings();
    if (s.sample_aligned == 0) {
        // Adding to the previous wake-up keeps the time spent sampling out of the schedule: 1000
        // with a period of 600 gives 1600, even if the clock already reads 1030.
        s_state.next_wake_up += s.sampling_period;
    } else if (s.sampling_period != 0) {
        s_state.next_wake_up = rtc_aligned_slot(HibernateRTCGet(), s.sampling_period);
    }
}

void deployment_count_sample(void) { s_state.samples_taken += 1; }

void deployment_gdata_from(uint32_t offset) { s_state.next_gdata_offset = offset; }

void deployment_run(uint32_t sampling_period) { s_state.state = sampling_period != 0 ? DEPLOYED : COMMAND; }

void deployment_stop(void) {
    s_state.state = IDLE;
    // A failed store is only reported; the state in RAM stays IDLE.
    if (deployment_state_store() != 0) UPRINTF("Error storing system data.\n");
}

void deployment_sleep_in(deploy_state state) { s_state.state = state; }

void deployment_woken_by_key(void) {
    if (deployment_is(DEPLOYED)) s_state.state = COMMAND;
}

void deployment_woken_by_schedule(void) {
    if (deployment_is(DEPLOYED) || deployment_is(COMMAND)) s_state.state = DEPLOYED;
}

void deployment_powered_up(void) { s_state.state = IDLE; }

void deployment_cancel_start(void) {
    if (deployment_is(START)) s_state.state = IDLE;
}

DeploymentLoad deployment_state_load(const uint32_t earlier[4]) {
    const StoredLoad load = stored_record_load(kPlace, &s_state, &s_cursor);
    if (load.found) return load.any_damaged() ? DEPLOYMENT_ONE_COPY_DAMAGED : DEPLOYMENT_LOADED;
    memset(&s_state, 0, sizeof s_state);
    s_state.state = IDLE;
    if (load.any_damaged()) return DEPLOYMENT_DAMAGED;
    // Reached only when no copy was found damaged, so earlier words never stand in for a damaged
    // record. The 16 bytes copied are exactly the four words of `earlier`.
    if (earlier != nullptr) memcpy(&s_state, earlier, sizeof s_state);
    return DEPLOYMENT_BLANK;
}

uint32_t deployment_state_store(void) { return stored_record_save(kPlace, &s_state, &s_cursor); }
