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

struct tm *get_RTC_time(void) {
    static struct tm now;
    return rtc_gmtime(HibernateRTCGet(), &now);
}
