// The 10 ms system tick and the calendar view of the RTC: the time base every
// subsystem uses.
#pragma once
#include <stdint.h>
#include <time.h>

extern volatile uint32_t timer_10ms;
// The tick count; `reset` == 1 sets it to 0 first.
uint32_t Timer_10ms(unsigned char reset);

// The tick interrupt: runs the registered service (the card driver's time-out
// service), then advances the count.
void SysTickHandler(void);
typedef void (*tick_service_t)(void);
void tick_set_service(tick_service_t service);

// Calendar breakdown of the current RTC reading, in a static record that the
// next call overwrites.
struct tm *get_RTC_time(void);
