// How long one sample takes at given settings: the sample cycle's fixed
// waits, which the cycle itself uses, and the rule between the sampling
// period and a sample's duration, which every way a setting gets in applies.
#pragma once
#include <stdint.h>

enum {
    // The housekeeping sensors' supplies settling, the on-chip ADC starting,
    // a multiplexer route settling (before 8 of the 9 readings); the pump-on
    // wait's step.
    SUPPLY_SETTLE_MS = 800,
    ADC_START_MS = 10,
    ROUTE_SETTLE_MS = 10,
    ROUTES_SELECTED = 8,
    PUMP_STEP_MS = 100,
    // Start-up, the converter's power-up, the card, the record's file and
    // console output and the 250 ms before hibernation, with room for a slow
    // card (about 0.5 s on the simulated board).
    SAMPLE_OVERHEAD_MS = 1500,
    // The most conversions one averaged reading takes.
    SAMPLE_MAX_TRIALS = 120,
    // A wake-up time less than this many seconds and one ahead is moved to
    // two seconds from now when the unit goes to sleep.
    WAKE_MIN_AHEAD_SECONDS = 2,
};

// One sample's duration in milliseconds: six readings average `average`
// conversions (none when it is not positive), two take 3 and one takes 1;
// an unknown rate converts at 5/s.
inline uint32_t sample_duration_ms(uint32_t pumpon_time, int32_t average, int32_t sps) {
    int32_t trials = average > 0 ? average : 0;
    if (trials > SAMPLE_MAX_TRIALS) trials = SAMPLE_MAX_TRIALS;
    const uint32_t conversions = 6u * (uint32_t)trials + 7u;
    const uint32_t rate = sps >= 5 ? (uint32_t)sps : 5u;
    uint32_t pump_ms = PUMP_STEP_MS;
    if (pumpon_time > 0) pump_ms = pumpon_time > 3600u ? 3600000u : pumpon_time * 1000u;
    return SAMPLE_OVERHEAD_MS + pump_ms + SUPPLY_SETTLE_MS + ADC_START_MS + ROUTES_SELECTED * ROUTE_SETTLE_MS +
           (conversions * 1000u + rate - 1) / rate;
}

// The shortest sampling period in which one sample at these settings ends
// with the unit asleep before the next is due: the sample's duration and the
// least time ahead that sleep keeps a wake-up; with hour alignment, the
// shortest divisor of the hour from there.
inline uint32_t shortest_sampling_period(uint32_t pumpon_time, int32_t average, int32_t sps, bool aligned) {
    uint32_t period = (sample_duration_ms(pumpon_time, average, sps) + 999) / 1000 + WAKE_MIN_AHEAD_SECONDS;
    if (aligned) {
        uint32_t divisor = period;
        while (divisor <= 3600 && 3600 % divisor != 0) divisor++;
        if (divisor <= 3600) period = divisor;
    }
    return period;
}
