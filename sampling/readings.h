// The converters' and the on-chip ADC's readings as the program takes them:
// the drivers return what they met, and these report it on the console where
// the driver's call returns. Every caller above the drivers reads through
// these, so each report is written once.
#pragma once
#include <stdint.h>

#include "frontend/ads1248.h"
#include "frontend/electrode_routes.h"

// One averaged reading of an input pair of the isolated converter
// (pollADS1248_iso), reported. Its deviation is also kept in the record's
// AD24_std, which the stored record carries as the last reading left it.
ConverterReading iso_reading(ConverterInputs in, int trials, int gain, int sps);
// Selects a multiplexer route (ADS1248_gpio_ADG1609_mux), reported when
// there is no such route.
void iso_select_route(uint32_t route);

// Opens the non-isolated converter (openADS1248_noniso), reported.
void noniso_open(void);
// One averaged reading of the non-isolated converter (pollADS1248_noniso),
// reported: the mean in volts, NaN when the converter gave no data.
float noniso_reading(unsigned char channel1, unsigned char channel2, int trials);

// One pass of the on-chip housekeeping sequence into adc_data
// (read_all_adc), reported when it did not complete.
void onchip_reading(void);
