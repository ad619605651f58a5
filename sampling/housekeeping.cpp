/*
 * Turns raw ADC counts and converter voltages into battery, temperature, humidity, water and
 * pressure values. read_env_sensors switches the supplies on, lets onchip_reading fill the shared
 * adc_data and only then passes its entries to the hk_ conversions, so that order must hold. The
 * last three functions scale voltages from the ADS1248 converters instead.
 */
#include "sampling/housekeeping.h"

#include <math.h>

#include "base/format.h"
#include "chip/board_pins.h"
#include "chip/chip.h"
#include "console/console_io.h"
#include "frontend/adc_onchip.h"
#include "frontend/electrode_routes.h"
#include "sampling/readings.h"

float hk_battery_volts(uint32_t count0) {
    if (count0 == ADC_ONCHIP_NO_DATA) return NAN;
    return (float)((double)(float)(count0 * 100u) / 18687.707);
}

float hk_board_temp(uint32_t count4) {
    if (count4 == ADC_ONCHIP_NO_DATA) return NAN;
    // Count 720 gives 580.1 - 424 = 156.1, and divided by 6.25 about 25.0.
    return (float)(((double)(float)count4 * 0.80566 - 424.0) / 6.25);
}

float hk_chip_temp(uint32_t count7) {
    if (count7 == ADC_ONCHIP_NO_DATA) return NAN;
    // The last factor is 1/4096, and the result falls as the count rises: 2048 gives 147.5 -
    // 123.75 = 23.75.
    return (float)(147.5 - (double)count7 * 247.5 * 0.000244140625);
}

uint32_t hk_humidity(uint32_t count2) {
    if (count2 == ADC_ONCHIP_NO_DATA) return 0;
    return count2 * 100u / 3284u;
}

uint32_t hk_water(uint32_t count3) {
    if (count3 == ADC_ONCHIP_NO_DATA) return 0;
    const uint32_t scaled = count3 * 100u;
    // The cap starts where the quotient would reach 101 (2596 * 101 = 262196); from 259600 up to
    // there the division itself gives 100.
    return scaled >= 262196u ? 100u : scaled / 2596u;
}

// Needs the raw count as well, because the percentage is 0 both for a failed conversion and for a
// true 0.
static void percent_text(uint32_t count, uint32_t percent, char out[12]) {
    if (count == ADC_ONCHIP_NO_DATA) fmt_snprintf(out, 12, "nan");
    else fmt_snprintf(out, 12, "%u", (unsigned)percent);
}

float read_env_sensors(void) {
    // The two lines share a port: one write.
    GPIOPinWrite(BOARD_SENSOR_SUPPLY.port, BOARD_SENSOR_SUPPLY.mask | BOARD_VBAT_MONITOR.mask, 0xFF);
    GPIOPinWrite(BOARD_ISO_SUPPLY.port, BOARD_ISO_SUPPLY.mask, 0xFF);
    DBG_PRINTF("iso power on\n");
    adc_onchip_init();
    TimerDelayMs(150);
    onchip_reading();
    const float battery = hk_battery_volts(adc_data[0]);
    const float chip_temp = hk_chip_temp(adc_data[7]);
    const float board_temp = hk_board_temp(adc_data[4]);
    // A failed conversion shows as "nan" in the percentages' width, as the
    // other values do, not as 0 %.
    char humidity[12], water[12];
    percent_text(adc_data[2], hk_humidity(adc_data[2]), humidity);
    percent_text(adc_data[3], hk_water(adc_data[3]), water);
    DBG_PRINTF("Bat = %6.2fV Pressure = %4u  Humidity = %3s  Water = %3s  Temperature = %5.1fC (%4u)   "
               "ChipTemp = %5.1fC  i=%u\n\r",
               battery, (unsigned)adc_data[1], humidity, water, board_temp, (unsigned)adc_data[4], chip_temp, 0u);
    // Clears the monitor's bit alone; the sensor supply raised in the same write stays high.
    GPIOPinWrite(BOARD_VBAT_MONITOR.port, BOARD_VBAT_MONITOR.mask, 0);
    GPIOPinWrite(BOARD_ISO_SUPPLY.port, BOARD_ISO_SUPPLY.mask, 0);
    DBG_PRINTF("iso power off, vbat monitoring off\n");
    return battery;
}

float batt_volt(void) { return read_env_sensors(); }

float batt_volt_iso(void) { return iso_reading(ISO_BATTERY, 1, 1, 5).value * 11.0f; }

float pressure(void) {
    const float v = noniso_reading(3, 7, 1);
    return (float)(((double)v * 3.2 - 0.5) * 17.24137931034483);
}

float controller_temp(void) {
    const float v = noniso_reading(2, 7, 1);
    const float t = 1000.0f * v - 480.0f;
    // 0.87 V gives 870 - 480 = 390, and 390 / 15.6 = 25.0.
    return (float)((double)t / 15.6);
}
