// The wait of every menu for its selection, and what a menu's inactivity
// limit does when it passes.
#pragma once
#include <stdint.h>

// A menu left alone: the unit sleeps (state IDLE, the record stored) until a
// key. Returns only when hibernation failed.
void menu_idle_expired(void);

// Discards pending console input, then waits until a console byte arrives.
// After `idle_seconds` without one the unit sleeps (menu_idle_expired); when
// hibernation fails, the next attempt comes a full period later rather than
// at once, over and over.
void menu_wait_input(uint32_t idle_seconds);

// Every wait for an operator's line outside a menu of its own limit (the
// configuration menus, the file shell and its transfers) takes the
// configuration menus' limit, and its expiry is the menus'.
void menu_limits_install(void);
