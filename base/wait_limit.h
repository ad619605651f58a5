// Time limits for waits on hardware that may never answer (a converter's data
// ready, the on-chip ADC, an instrument's line end, a console that does not
// drain). Time is measured on the 10 ms tick; the RTC is a second clock so
// that a wait also ends if the tick has stopped.
#pragma once
#include <stdint.h>

struct WaitLimit {
    uint32_t tick0;
    uint32_t rtc0;
    uint32_t ticks;
};

void wait_limit_start(WaitLimit *w, uint32_t ticks);
bool wait_limit_expired(const WaitLimit *w);
