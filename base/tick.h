// The 10 ms system tick, the deadlines measured on it and on the RTC, and the
// calendar view of the RTC: the time base every subsystem uses.
#pragma once
#include <stdint.h>
#include <time.h>

#include "chip/chip.h"

// The tick count: advanced by the tick interrupt, never reset, wraps modulo
// 2^32 (after about 497 days). Waits measure on it with a Deadline.
extern volatile uint32_t timer_10ms;
uint32_t tick_now(void);

// The tick interrupt: runs the registered service (the card driver's time-out
// service), then advances the count.
void SysTickHandler(void);
typedef void (*tick_service_t)(void);
void tick_set_service(tick_service_t service);
// Starts the tick: 10 ms periods of the PIOSC's quarter, its interrupt on.
// While the core sleeps deep the interrupt is off; the periods that ended
// meanwhile are counted (and the service run for each) when it wakes, so
// every count read is the one the running tick would have given.
void tick_start(void);

// A time limit of `length` counts of the clock `Now` from `start`: expired
// once the count has moved on `length` times. Only differences of counts are
// used, so it holds across the count's wrap.
template <uint32_t (*Now)(void)>
struct CountDeadline {
    uint32_t start;
    uint32_t length;

    uint32_t elapsed() const { return Now() - start; }
    bool expired() const { return elapsed() >= length; }
    uint32_t remaining() const {
        const uint32_t e = elapsed();
        return e >= length ? 0 : length - e;
    }
    // The same length again, from now.
    void restart() { start = Now(); }
};

// On the tick. The first tick may come at once after the start: a wait that
// must last at least n whole periods takes n + 1.
struct Deadline : CountDeadline<tick_now> {
    static Deadline in_ticks(uint32_t ticks) { return Deadline{{tick_now(), ticks}}; }
};

// On the RTC, in whole seconds, for waits of seconds and more: a deadline of
// n seconds expires between n - 1 and n seconds after the start.
struct RtcDeadline : CountDeadline<HibernateRTCGet> {
    static RtcDeadline in_seconds(uint32_t seconds) { return RtcDeadline{{HibernateRTCGet(), seconds}}; }
};

// The limit of a wait on hardware that may never answer (a converter's data
// ready, the on-chip ADC, an instrument's line end, a console that does not
// drain): `ticks` on the tick, and, so that the wait also ends should the
// tick have stopped, at least a whole second more on the RTC.
struct HardwareDeadline {
    Deadline tick;
    RtcDeadline rtc;

    static HardwareDeadline in_ticks(uint32_t ticks) {
        return HardwareDeadline{Deadline::in_ticks(ticks), RtcDeadline::in_seconds(ticks / 100 + 2)};
    }
    // Written out rather than through the two deadlines' own calls: it is
    // polled on every wake-up of the converter's and the console's waits.
    bool expired() const {
        return tick_now() - tick.start >= tick.length || HibernateRTCGet() - rtc.start >= rtc.length;
    }
    // One sleep of the wait, deep while its limit on the tick lies more than
    // a millisecond ahead: timer 0 wakes the core then, as the tick's
    // interrupt is off in deep sleep, and the tick ends the rest as always.
    // The wait's own wake-up source must run in deep sleep (its peripheral
    // enabled there).
    void sleep_deep() const { TimerSleepDeep(tick.remaining()); }
};

// Calendar breakdown of the current RTC reading, in a static record that the
// next call overwrites.
struct tm *get_RTC_time(void);
