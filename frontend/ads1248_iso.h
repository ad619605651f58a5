// The isolated ADS1248 24-bit converter on SSI3 (software chip select PH1) and
// the ADG1609 electrode multiplexer driven by the converter's GPIO0-2.
#pragma once
#include <stdint.h>

#include "base/sample_timing.h"
#include "frontend/ads1248.h"

enum { ADS1248_ISO_MAX_TRIALS = SAMPLE_MAX_TRIALS };

// 1 after reset: openADS1248_iso switches the isolated supply on; 0: it
// leaves the supply switch as it is (the test menu's keys I and i).
extern unsigned int iso_flag;

void openADS1248_iso(void);
void closeADS1248_iso(void);
void ADS1248_gpio_init(void);
// Selects multiplexer route `chan` (0 to 3); false for any other, which
// selects route 3.
bool ADS1248_gpio_ADG1609_mux(uint32_t chan);
void ADS1248_gpio2(uint32_t state);
// The SYS0 code of a gain and data rate; one the converter does not have adds
// CONVERTER_GAIN_UNKNOWN or CONVERTER_RATE_UNKNOWN to *status and is coded as
// gain 1 or 5 per second.
unsigned char ADS1248_gain_sps(int gain, int sps, uint8_t *status);
// Mean of `trials` conversions of AIN pos_chan against AIN neg_chan, in volts,
// and their population deviation. At most ADS1248_ISO_MAX_TRIALS are taken;
// none (0 V) when trials is not positive; NaN when the converter gives no
// data ready within the limit.
ConverterReading pollADS1248_iso(unsigned char pos_chan, unsigned char neg_chan, int trials, int gain, int sps);
