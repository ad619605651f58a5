/*
 * Counts 10 ms periods by interrupt, or in bulk after deep sleep, running the registered service
 * once for each.
 */
#include "base/tick.h"

#include "base/calendar.h"
#include "chip/chip.h"

volatile uint32_t timer_10ms = 0;
static tick_service_t s_service = nullptr;

uint32_t tick_now(void) { return timer_10ms; }

void tick_set_service(tick_service_t service) { s_service = service; }

void SysTickHandler(void) {
    if (s_service) s_service();
    timer_10ms = timer_10ms + 1;
}

// The periods the core slept through deep, as the interrupt would have
// counted them.
static void catch_up(uint32_t periods) {
    // The service runs once per missed period but sees the old count throughout, as the count
    // moves afterwards.
    for (uint32_t i = 0; i < periods; i++)
        if (s_service) s_service();
    timer_10ms = timer_10ms + periods;
}

void tick_start(void) {
    TimerTickCatchUpSet(catch_up);
    SysTickPeriodSet(SYSTICK_HZ / 100);
    SysTickEnable();
    SysTickIntEnable();
}

struct tm *get_RTC_time(void) {
    static struct tm now;
    return rtc_gmtime(HibernateRTCGet(), &now);
}
