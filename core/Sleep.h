// Hibernation and wake analysis.
#pragma once
#include <stdint.h>

#include "base/sysdata.h"

void sleep(deploy_state state, uint32_t wake_time);
void sleep_handler(void);
void console_off(void);
