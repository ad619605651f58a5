// Housekeeping readings: the on-chip ADC's battery, humidity, water and
// temperature conversions, the isolated battery, and the non-isolated
// converter's pressure and controller temperature.
#pragma once
#include <stdint.h>

// Conversions of one on-chip count (0 to 4095). A count of
// ADC_ONCHIP_NO_DATA (sequence not complete) gives NaN, or 0 for the
// integer percentages.
float hk_battery_volts(uint32_t count0);
float hk_board_temp(uint32_t count4);
float hk_chip_temp(uint32_t count7);
uint32_t hk_humidity(uint32_t count2);
uint32_t hk_water(uint32_t count3);

// Powers the housekeeping supplies, reads the on-chip sequence, prints the
// readings with dbg_printf and returns the main battery voltage (NaN when the
// sequence did not complete). Leaves PM7 high, PM6 and the isolated supply off.
float read_env_sensors(void);
float batt_volt(void);
// Isolated battery voltage: AIN5 against AIN6 of the isolated converter, which
// must be open; NaN when the converter gives no data.
float batt_volt_iso(void);
// Pressure in decibars and controller temperature in degrees C from the
// non-isolated converter (open); NaN when it gives no data.
float pressure(void);
float controller_temp(void);
