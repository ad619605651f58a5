// The diagnostic menus: the test menu of the main menu (live readings, pump
// and supply switches, instrument relays) and the isolated converter's test
// menu it opens.
#pragma once
#include <stdint.h>

// A test menu left without input this long sends the unit to sleep.
enum { TEST_MENU_IDLE_SECONDS = 30000 };

void test(void);
void test_24bit_adc_mux(void);

// The test menus' wait for a selection (menu_wait_input with their period).
void test_menu_wait_input(void);
