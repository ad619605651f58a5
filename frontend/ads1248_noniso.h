// The non-isolated ADS1248 converter on SSI1 (hardware frame select): the
// controller temperature sensor and the pressure sensor.
#pragma once
#include <stdint.h>

#include "frontend/ads1248.h"

// What ADS1248GetValue_noniso returns when data ready never came: outside
// the 24-bit range of a real result.
#define ADS1248_NONISO_NO_DATA ((long)INT32_MIN)

// Powers, resets and sets up the converter; CONVERTER_NO_DATA when it gave no
// data ready after leaving continuous read.
ConverterStatus openADS1248_noniso(void);
void closeADS1248_noniso(void);
// Mean of `trials` results in volts (no deviation computed); none (0 V) when
// trials is not positive; NaN when the converter gives no data ready.
ConverterReading pollADS1248_noniso(unsigned char channel1, unsigned char channel2, int trials);
void write_ADS1248_noniso_register(uint32_t reg_num, uint32_t data);
void ADS1248ChangeChannel_noniso(unsigned char channel1, unsigned char channel2);
long ADS1248GetValue_noniso(void);
ConverterStatus ADS1248_noniso_set_mode_SDATAC(void);
void power_ADS1248_noniso_on(void);
void power_ADS1248_noniso_off(void);
