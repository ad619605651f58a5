// One complete sample: pump-on wait, housekeeping, nine electrode readings,
// temperature and pH, the record appended to the data file and echoed or
// kept in snapshot.txt, the battery check.
#pragma once
#include <stdint.h>

void get_sample(int txFlg);
// The longest a scheduled sample keeps the unit awake, in ms, from the
// wake-up to hibernation, at that pump-on time (s), averaging and converter
// data rate (samples/s): the waits and conversions of the cycle and an
// allowance for the rest.
uint32_t sample_duration_ms(uint32_t pumpon_time, int32_t average, int32_t sps);
// What a sample does when the battery is below the low-battery voltage, after
// logging it: the deployment controller registers its sleep here.
typedef void (*low_battery_action_t)(void);
void set_low_battery_action(low_battery_action_t action);
// Sends the record kept in snapshot.txt, then takes a new sample into it.
void sendlast_takesample(void);
