// The diagnostic menus: the test menu of the main menu (live readings, pump
// and supply switches, instrument relays) and the isolated converter's test
// menu it opens.
#pragma once
#include <stdint.h>

// A test menu left without input this long sends the unit to sleep.
enum { TEST_MENU_IDLE_SECONDS = 30000 };

void test(void);
void test_24bit_adc_mux(void);

// Discards pending console input, then waits until a console byte arrives.
// After TEST_MENU_IDLE_SECONDS without one the unit sleeps (state IDLE); when
// hibernation fails, the next attempt comes a full period later.
void test_menu_wait_input(void);
