#include "core/menu_wait.h"

#include "base/tick.h"
#include "chip/hw.h"
#include "console/uartstdio.h"
#include "core/hibernation.h"

void menu_wait_input(uint32_t idle_seconds) {
    UARTFlushRx();
    RtcDeadline idle = RtcDeadline::in_seconds(idle_seconds);
    while (UARTRxBytesAvail() == 0) {
        if (idle.expired()) {
            hibernate(IDLE, 0);
            // Only a failed hibernation comes back here.
            idle.restart();
        }
        hw_sleep();
    }
}
