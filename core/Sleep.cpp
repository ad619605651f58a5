#include "core/Sleep.h"

#include "chip/chip.h"
#include "chip/hw.h"
#include "console/IO.h"
#include "console/uartstdio.h"
#include "base/tick.h"
#include "sampling/System.h"
#include "storage/SDCard.h"

void console_off(void) { GPIOPinWrite(GPIO_PORTL_BASE, GPIO_PIN_0 | GPIO_PIN_1, 0); }

void sleep(deploy_state state, uint32_t wake_time) {
    sys_data.state = state;
    if (state == DEPLOYED && wake_time != 0) {
        // A wake-up time that has passed, or is less than three seconds away,
        // becomes two seconds from now: the unit never sleeps past its schedule.
        const uint32_t now = HibernateRTCGet();
        if (!(wake_time > now + 2)) wake_time = now + 2;
        HibernateRTCMatchSet(0, wake_time);
        HibernateWakeSet(HIBERNATE_WAKE_PIN | HIBERNATE_WAKE_RTC);
        if (sys_data.test_mode == 1 || sys_data.output == VERBOSE) {
            UPRINTF("\n\nSleeping until ");
            print_time_t_Time(wake_time);
        }
    } else if (state == DEPLOYED) {
        HibernateWakeSet(HIBERNATE_WAKE_PIN);
        UPRINTF("\n\nSleeping in polled mode..\n\n\n");
    } else {
        HibernateWakeSet(HIBERNATE_WAKE_PIN);
        UPRINTF("\n\nSleeping...hit any key to wake\n\n\n");
    }

    UARTFlushTx(0);
    SysCtlDelayMs(250);
    console_off();

    if (storeSysDataVariables() != 0) {
        UPRINTF("Error storing system data.\n");
        error_store((const unsigned char *)"Error storing system data.");
        return;
    }

    // Draining the console and storing the record take time: a wake-up time
    // that has come meanwhile would pass unseen and leave the unit asleep
    // until a keystroke, so it moves to two seconds from now again.
    if (state == DEPLOYED && wake_time != 0) {
        const uint32_t now = HibernateRTCGet();
        if (!(wake_time > now + 1)) HibernateRTCMatchSet(0, now + 2);
    }
    HibernateIntClear(HibernateIntStatus(false));
    HibernateRTCTrimSet(0x7FFF);
    HibernateRequest();

    SysCtlDelayMs(1);
    UPRINTF("\n\n\nHybernation error!\n\n\n");
    error_store((const unsigned char *)"Hybernation error.");
}

void sleep_handler(void) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_HIBERNATE);
    HibernateEnableExpClk(SysCtlClockGet());

    const uint32_t status = HibernateIntStatus(false);
    HibernateIntClear(status);

    if (status & HIBERNATE_INT_PIN_WAKE) {
        if (sys_data.state == DEPLOYED) sys_data.state = COMMAND;
    } else if (status & HIBERNATE_INT_RTC_MATCH_0) {
        sys_data.state = DEPLOYED;
    } else {
        sys_data.state = IDLE;
    }

    HibernateGPIORetentionDisable();

    if (!(status & (HIBERNATE_INT_PIN_WAKE | HIBERNATE_INT_RTC_MATCH_0))) {
        // A cold start: bring up the 32.768 kHz oscillator and the RTC; the
        // count itself keeps its time as long as the backup battery holds.
        HibernateClockConfig(HIBERNATE_OSC_LOWDRIVE);
        HibernateRTCTrimSet(0x7FFF);
        HibernateIntDisable(HIBERNATE_INT_PIN_WAKE | HIBERNATE_INT_LOW_BAT | HIBERNATE_INT_RTC_MATCH_0 |
                            HIBERNATE_INT_WR_COMPLETE);
        SysCtlDelayMs(200);
        HibernateRTCEnable();
        sys_data.state = IDLE;
    }
}
