/*
 * Puts the unit to sleep when the operator stays silent, both in menu waits and, through the
 * installed console hook, in line input.
 */
#include "core/menu_wait.h"

#include "base/tick.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "core/config_menu.h"
#include "core/hibernation.h"

void menu_idle_expired(void) { hibernate(IDLE, 0); }

void menu_wait_input(uint32_t idle_seconds) {
    UARTFlushRx();
    RtcDeadline idle = RtcDeadline::in_seconds(idle_seconds);
    // The byte is only detected here, so the caller's get_key() can still read it.
    while (UARTRxBytesAvail() == 0) {
        if (idle.expired()) {
            menu_idle_expired();
            // Only a failed hibernation comes back here.
            idle.restart();
        }
        hw_sleep();
    }
}

void menu_limits_install(void) {
    console_set_idle_expiry(menu_idle_expired);
    console_set_idle_limit(MENU_IDLE_SECONDS);
}
