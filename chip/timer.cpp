// General-purpose timer 0: the delays during which the core sleeps.
#include "chip/chip.h"
#include "chip/hw.h"

enum : uint32_t { TIMER_DELAY_MIN_COUNT = 200 };  // 12 us at 50 MHz

static bool timer_ready(void) {
    if (SysCtlPeripheralReady(SYSCTL_PERIPH_TIMER0)) return true;
    SysCtlPeripheralEnable(SYSCTL_PERIPH_TIMER0);
    return SysCtlPeripheralReadyWait(SYSCTL_PERIPH_TIMER0);
}

// One run of the timer: `cycles` system clock cycles (at least 1).
static void sleep_cycles(uint32_t cycles) {
    hw_write(TIMER0_BASE + TIMER_O_CTL, 0);
    hw_write(TIMER0_BASE + TIMER_O_CFG, TIMER_CFG_32_BIT);
    hw_write(TIMER0_BASE + TIMER_O_TAMR, TIMER_TAMR_ONE_SHOT);
    hw_write(TIMER0_BASE + TIMER_O_TAILR, cycles);
    hw_write(TIMER0_BASE + TIMER_O_ICR, TIMER_INT_TATO);
    hw_write(TIMER0_BASE + TIMER_O_IMR, TIMER_INT_TATO);
    IntWakeArm(INT_TIMER0A);
    hw_write(TIMER0_BASE + TIMER_O_CTL, TIMER_CTL_TAEN);
    // Bounded: a timer that never times out leaves after HW_POLL_LIMIT
    // wake-ups (the tick's alone take at most 10 ms each).
    for (uint32_t n = 0; n < HW_POLL_LIMIT && !(hw_read(TIMER0_BASE + TIMER_O_RIS) & TIMER_INT_TATO); n++) hw_sleep();
    hw_write(TIMER0_BASE + TIMER_O_ICR, TIMER_INT_TATO);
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
