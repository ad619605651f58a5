// The on-chip ADC: one eight-step housekeeping sequence (sequence 0, software
// triggered) into adc_data.
#pragma once
#include <stdint.h>

// adc_data entries after a sequence that did not complete: no 12-bit count.
#define ADC_ONCHIP_NO_DATA 0xFFFFFFFFu

enum {
    ADC_DATA_WORDS = 12,
    ADC_SEQUENCE_STEPS = 8,
    // Longest wait for the sequence, in 10 ms ticks (it takes microseconds).
    ADC_ONCHIP_LIMIT_TICKS = 10,
};

extern uint32_t adc_data[ADC_DATA_WORDS];

void adc_onchip_init(void);
// Runs the sequence once into adc_data[0..7]; false when it does not complete
// within the limit: entries 0 to 7 hold ADC_ONCHIP_NO_DATA then.
bool read_all_adc(void);
