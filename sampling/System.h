// Time base, configuration record access and the housekeeping that the
// sampling code shares with the control core.
#pragma once
#include <stdint.h>
#include <time.h>

extern volatile uint32_t timer_10ms;
uint32_t Timer_10ms(unsigned char reset);
void SysTickHandler(void);

// Calendar breakdown of the current RTC reading, in a static record that the
// next call overwrites.
struct tm *get_RTC_time(void);

// Loads sys_data from the EEPROM (with its start-up messages).
void retrieveSysDataVariables(void);
// Stores sys_data in the EEPROM; 0 on success.
uint32_t storeSysDataVariables(void);
