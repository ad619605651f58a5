// One complete sample: pump-on wait, housekeeping, nine electrode readings,
// temperature and pH, the record appended to the data file and echoed or
// kept in snapshot.txt, the battery check.
#pragma once
#include <stdint.h>

void get_sample(int txFlg);
// What a sample does when the battery is below the low-battery voltage, after
// logging it: the deployment controller registers its sleep here.
typedef void (*low_battery_action_t)(void);
void set_low_battery_action(low_battery_action_t action);
// Sends the record kept in snapshot.txt, then takes a new sample into it.
void sendlast_takesample(void);
