// Loading and storing the configuration record.
#pragma once
#include <stdint.h>

// Loads sys_data from the EEPROM (with its start-up messages).
void retrieveSysDataVariables(void);
// Stores sys_data in the EEPROM; 0 on success.
uint32_t storeSysDataVariables(void);
