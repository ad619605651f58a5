// General-purpose timer 0: the delays during which the core sleeps, and the
// deep sleeps of the long waits, during which the tick's interrupt is off.
#include "chip/chip.h"
#include "chip/hw.h"

enum : uint32_t {
    TIMER_DELAY_MIN_COUNT = 200,          // 12 us at 50 MHz
    TICK_MARGIN_PIOSC = PIOSC_HZ / 1000,  // a deep sleep ends 1 ms before its wait's limit
    SYSTICK_PIOSC = PIOSC_HZ / SYSTICK_HZ,  // PIOSC cycles per tick counter cycle
};

static TickCatchUp s_catch_up = nullptr;

void TimerTickCatchUpSet(TickCatchUp catch_up) { s_catch_up = catch_up; }

static bool timer_ready(void) {
    if (SysCtlPeripheralReady(SYSCTL_PERIPH_TIMER0)) return true;
    SysCtlPeripheralEnable(SYSCTL_PERIPH_TIMER0);
    // Its time-out ends sleeps and deep sleeps.
    SysCtlPeripheralSleepEnable(SYSCTL_PERIPH_TIMER0);
    SysCtlPeripheralDeepSleepEnable(SYSCTL_PERIPH_TIMER0);
    return SysCtlPeripheralReadyWait(SYSCTL_PERIPH_TIMER0);
}

// Timer 0A counts `cycles` (at least 1) of the system clock or, with
// TIMER_CC_ALTCLK, of the PIOSC down once; its time-out, unmasked at the
// timer and disabled at the NVIC, wakes the core.
static void start(uint32_t cycles, uint32_t clock) {
    hw_write(TIMER0_BASE + TIMER_O_CTL, 0);
    hw_write(TIMER0_BASE + TIMER_O_CFG, TIMER_CFG_32_BIT);
    hw_write(TIMER0_BASE + TIMER_O_TAMR, TIMER_TAMR_ONE_SHOT);
    hw_write(TIMER0_BASE + TIMER_O_CC, clock);
    hw_write(TIMER0_BASE + TIMER_O_TAILR, cycles);
    hw_write(TIMER0_BASE + TIMER_O_ICR, TIMER_INT_TATO);
    hw_write(TIMER0_BASE + TIMER_O_IMR, TIMER_INT_TATO);
    IntWakeArm(INT_TIMER0A);
    hw_write(TIMER0_BASE + TIMER_O_CTL, TIMER_CTL_TAEN);
}

static bool timed_out(void) { return (hw_read(TIMER0_BASE + TIMER_O_RIS) & TIMER_INT_TATO) != 0; }

static void stop(void) {
    hw_write(TIMER0_BASE + TIMER_O_CTL, 0);
    hw_write(TIMER0_BASE + TIMER_O_ICR, TIMER_INT_TATO);
}

// One run of the timer: `cycles` system clock cycles (at least 1).
static void sleep_cycles(uint32_t cycles) {
    start(cycles, 0);
    // Bounded: a timer that never times out leaves after HW_POLL_LIMIT
    // wake-ups (the tick's alone take at most 10 ms each).
    for (uint32_t n = 0; n < HW_POLL_LIMIT && !timed_out(); n++) hw_sleep();
    hw_write(TIMER0_BASE + TIMER_O_ICR, TIMER_INT_TATO);
}

// The tick periods of `period` counter cycles that ended between two
// readings of the tick's counter, `before` and `after`, `counted` PIOSC
// cycles apart (timer 0's count meanwhile). A reading of n cycles means the
// period ends n cycles on; one of 0, that it has just ended. The count
// between the readings is the tick's own to the cycle; the timer's need
// only be nearer than half a period, so the wake-up's own cycles do not
// matter.
static uint32_t periods_between(uint32_t counted, uint32_t before, uint32_t after, uint32_t period) {
    const int32_t to_end_before = (int32_t)(before ? before : period), to_end_after = (int32_t)(after ? after : period);
    const int32_t passed = (int32_t)(counted / SYSTICK_PIOSC) + to_end_after - to_end_before;
    return passed > 0 ? ((uint32_t)passed + period / 2) / period : 0;
}

// One deep sleep, timer 0 counting the PIOSC. The tick's interrupt is off
// for it; a period that ends while the interrupt goes off or on again is
// either pended (its handler counts it) or counted here, never both. Counted
// here are the ends after the counter's reading before the sleep up to its
// reading after: a pended end is taken out of them when the reading before
// came just ahead of it (a few cycles to go) or the reading after just
// behind it (the counter reloaded).
static void sleep_deep_once(void) {
    const uint32_t ctrl = hw_read(NVIC_ST_CTRL);
    const bool ticking = (ctrl & (NVIC_ST_CTRL_ENABLE | NVIC_ST_CTRL_INTEN)) == (NVIC_ST_CTRL_ENABLE | NVIC_ST_CTRL_INTEN);
    const uint32_t period = hw_read(NVIC_ST_RELOAD) + 1, half = period / 2;
    uint32_t before = 0, taken_out = 0;
    const uint32_t counted_from = hw_read(TIMER0_BASE + TIMER_O_TAV);
    if (ticking) {
        const bool masked = hw_irq_disable();
        before = hw_read(NVIC_ST_CURRENT);
        SysTickIntDisable();
        if ((hw_read(NVIC_INT_CTRL) & NVIC_INT_CTRL_PENDSTSET) && before != 0 && before < half) taken_out++;
        if (!masked) hw_irq_enable();
    }
    hw_set(NVIC_SYS_CTRL, NVIC_SYS_CTRL_SLEEPDEEP);
    hw_sleep();
    hw_clear(NVIC_SYS_CTRL, NVIC_SYS_CTRL_SLEEPDEEP);
    if (!ticking) return;
    const uint32_t counted = timed_out() ? counted_from : counted_from - hw_read(TIMER0_BASE + TIMER_O_TAV);
    const bool masked = hw_irq_disable();
    SysTickIntEnable();
    const uint32_t after = hw_read(NVIC_ST_CURRENT);
    if ((hw_read(NVIC_INT_CTRL) & NVIC_INT_CTRL_PENDSTSET) && (after == 0 || after >= half)) taken_out++;
    uint32_t periods = periods_between(counted, before, after, period);
    periods = periods > taken_out ? periods - taken_out : 0;
    if (periods && s_catch_up) s_catch_up(periods);
    if (!masked) hw_irq_enable();
}

// The units that last as long on the system clock and on the PIOSC, in
// cycles of each: their rates over the greatest common divisor. Worked out
// once per system clock.
static uint32_t s_unit_hz = 0, s_unit = 1, s_unit_piosc = 1;

static void units_for(uint32_t hz) {
    if (hz == s_unit_hz) return;
    uint32_t a = hz, b = PIOSC_HZ;
    while (b) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    s_unit_hz = hz;
    s_unit = hz / a;
    s_unit_piosc = PIOSC_HZ / a;
}

void TimerDelay(uint32_t count) {
    // A wait of a few microseconds costs less busy than arming the timer.
    if (count < TIMER_DELAY_MIN_COUNT || !timer_ready()) {
        SysCtlDelay(count);
        return;
    }
    // The timer counts 32 bits of cycles: longer delays (above 28 s at
    // 50 MHz) in several runs.
    const uint32_t kMaxCount = 0xFFFFFFFFu / 3;
    while (count > kMaxCount) {
        sleep_cycles(kMaxCount * 3);
        count -= kMaxCount;
    }
    sleep_cycles(count * 3);
}

void TimerDelayMs(uint32_t ms) { TimerDelay(ms * SYSCTL_DELAY_PER_MS); }

void TimerDelayDeep(uint32_t count) {
    const uint32_t hz = SysCtlClockGet();
    if (count < hz / 3000 * TIMER_DEEP_MIN_MS || !timer_ready()) {
        TimerDelay(count);
        return;
    }
    units_for(hz);
    // In runs of at most 28 s at 50 MHz (32 bits of cycles), each a whole
    // number of units deep and the rest on the system clock.
    const uint32_t kMaxCount = 0xFFFFFFFFu / 3;
    while (count) {
        const uint32_t part = count < kMaxCount ? count : kMaxCount;
        count -= part;
        const uint32_t cycles = part * 3, units = cycles / s_unit, rest = cycles % s_unit;
        if (units) {
            start(units * s_unit_piosc, TIMER_CC_ALTCLK);
            for (uint32_t k = 0; k < HW_POLL_LIMIT && !timed_out(); k++) sleep_deep_once();
            stop();
        }
        if (rest) sleep_cycles(rest);
    }
}

void TimerDelayDeepMs(uint32_t ms) { TimerDelayDeep(ms * SYSCTL_DELAY_PER_MS); }

void TimerSleepDeep(uint32_t periods) {
    const uint32_t ctrl = hw_read(NVIC_ST_CTRL);
    const bool ticking = (ctrl & (NVIC_ST_CTRL_ENABLE | NVIC_ST_CTRL_INTEN)) == (NVIC_ST_CTRL_ENABLE | NVIC_ST_CTRL_INTEN);
    if (!periods || !ticking || !timer_ready()) {
        hw_sleep();
        return;
    }
    const uint64_t period = (uint64_t)hw_read(NVIC_ST_RELOAD) + 1;
    const uint32_t current = hw_read(NVIC_ST_CURRENT);
    const uint64_t left = SYSTICK_PIOSC * ((current ? current : period) + (periods - 1) * period);
    if (left <= TICK_MARGIN_PIOSC) {
        hw_sleep();
        return;
    }
    const uint64_t deep = left - TICK_MARGIN_PIOSC;
    start(deep > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)deep, TIMER_CC_ALTCLK);
    sleep_deep_once();
    stop();
}
