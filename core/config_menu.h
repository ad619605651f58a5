// The configuration menu and its two small menus: recorded data fields and
// console speed. Each dialogue's changes are made the settings at its end
// (settings_set, with every rule applied) and stored in the EEPROM when a
// menu is left, or by the hibernation that follows 300 s without input.
#pragma once

void configuration(void);
void config_data_fields(void);
void change_baud_rate(void);

enum { MENU_IDLE_SECONDS = 300, FACTORY_CODE_MAX = 9 };
