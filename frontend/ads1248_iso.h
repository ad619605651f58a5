// The isolated ADS1248 24-bit converter on SSI3 (software chip select PH1) and
// the ADG1609 electrode multiplexer driven by the converter's GPIO0-2.
#pragma once
#include <stdint.h>

#include "frontend/ads1248.h"

enum { ADS1248_ISO_MAX_TRIALS = 120 };

// 1 after reset: openADS1248_iso switches the isolated supply on; 0: it
// leaves the supply switch as it is (the test menu's keys I and i).
extern unsigned int iso_flag;

void openADS1248_iso(void);
void closeADS1248_iso(void);
void ADS1248_gpio_init(void);
void ADS1248_gpio_ADG1609_mux(uint32_t chan);
void ADS1248_gpio2(uint32_t state);
unsigned char ADS1248_gain_sps(int gain, int sps);
// Mean of `trials` conversions of AIN pos_chan against AIN neg_chan, in volts;
// their population deviation goes to sys_data.AD24_std. NaN (and a NaN
// deviation) when the converter gives no data ready within the limit.
float pollADS1248_iso(unsigned char pos_chan, unsigned char neg_chan, int trials, int gain, int sps);
