#include "base/wait_limit.h"

#include "chip/chip.h"
#include "base/tick.h"

void wait_limit_start(WaitLimit *w, uint32_t ticks) {
    w->tick0 = Timer_10ms(0);
    w->rtc0 = HibernateRTCGet();
    w->ticks = ticks;
}

bool wait_limit_expired(const WaitLimit *w) {
    if (Timer_10ms(0) - w->tick0 >= w->ticks) return true;
    // Whole RTC seconds: at least one second more than the tick limit.
    return HibernateRTCGet() - w->rtc0 > w->ticks / 100 + 1;
}
