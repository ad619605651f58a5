// The wait of every menu for its selection.
#pragma once
#include <stdint.h>

// Discards pending console input, then waits until a console byte arrives.
// After `idle_seconds` without one the unit sleeps (state IDLE, the record
// stored); when hibernation fails, the next attempt comes a full period later
// rather than at once, over and over.
void menu_wait_input(uint32_t idle_seconds);
