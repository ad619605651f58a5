#include "core/menu_wait.h"

#include "chip/chip.h"
#include "chip/hw.h"
#include "console/uartstdio.h"
#include "core/hibernation.h"

void menu_wait_input(uint32_t idle_seconds) {
    UARTFlushRx();
    uint32_t start = HibernateRTCGet();
    while (UARTRxBytesAvail() == 0) {
        if (HibernateRTCGet() - start >= idle_seconds) {
            hibernate(IDLE, 0);
            // Only a failed hibernation comes back here.
            start = HibernateRTCGet();
        }
        hw_sleep();
    }
}
