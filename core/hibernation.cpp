#include "core/hibernation.h"

#include "chip/board_pins.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "base/calendar.h"
#include "base/tick.h"
#include "sampling/deployment_state.h"
#include "sampling/config_store.h"
#include "storage/sd_card.h"

// The RTC match time armed by the last sleep, when one was armed.
static bool s_match_armed = false;
static uint32_t s_match_time = 0;
// The wake analysis found the wake pin (a console keystroke) among the causes.
static bool s_woken_by_key = false;

void console_off(void) { GPIOPinWrite(BOARD_CONSOLE_ENABLE.port, BOARD_CONSOLE_ENABLE.mask, 0); }
static void console_on(void) { GPIOPinWrite(BOARD_CONSOLE_ENABLE.port, BOARD_CONSOLE_ENABLE.mask, BOARD_CONSOLE_ENABLE.mask); }

// The wake-up time to arm: one that has passed, or is less than `margin` + 1
// seconds away, becomes two seconds from now. Modular, so it holds across
// the RTC's wrap; 0 becomes 1, since hibernate() takes 0 for "no wake-up time".
static uint32_t wake_time_ahead(uint32_t wake_time, int32_t margin) {
    const uint32_t now = HibernateRTCGet();
    if (rtc_diff(wake_time, now) <= margin) wake_time = now + 2;
    return wake_time != 0 ? wake_time : 1;
}

static void arm_match(uint32_t wake_time) {
    HibernateRTCMatchSet(0, wake_time);
    s_match_armed = true;
    s_match_time = wake_time;
}

// Hibernation could not be entered: the console comes back on, so that the
// message is seen and the unit answers while it waits awake.
static void sleep_failed(const char *message, const char *log) {
    console_on();
    UPRINTF("%s", message);
    error_store((const unsigned char *)log);
}

void hibernate(deploy_state state, uint32_t wake_time) {
    hw_phase(HW_PHASE_CONSOLE);
    deployment_sleep_in(state);
    s_match_armed = false;
    if ((state == DEPLOYED || state == START) && wake_time != 0) {
        // The unit never sleeps past its schedule.
        wake_time = wake_time_ahead(wake_time, WAKE_MIN_AHEAD_SECONDS);
        arm_match(wake_time);
        HibernateWakeSet(HIBERNATE_WAKE_PIN | HIBERNATE_WAKE_RTC);
        if (state == START) {
            UPRINTF("\n\nSleeping...hit any key to wake\n\n\n");
        } else if (settings().output == VERBOSE) {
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

    hw_phase(HW_PHASE_CONSOLE_DRAIN);
    UARTFlushTx(0);
    hw_phase(HW_PHASE_HIBERNATE_WAIT);
    TimerDelayDeepMs(250);
    console_off();

    hw_phase(HW_PHASE_EEPROM_STORE);
    const uint32_t stored = storeSysDataVariables();
    hw_phase(HW_PHASE_HIBERNATE);
    if (stored != 0) {
        sleep_failed("Error storing system data.\n", "Error storing system data.");
        return;
    }

    // Draining the console and storing the record take time: a wake-up time
    // that has come meanwhile would pass unseen and leave the unit asleep
    // until a keystroke, so it moves to two seconds from now again.
    if (s_match_armed) {
        const uint32_t again = wake_time_ahead(wake_time, 1);
        if (again != wake_time) arm_match(again);
    }
    HibernateIntClear(HibernateIntStatus(false));
    HibernateRTCTrimSet(0x7FFF);
    HibernateRequest();

    TimerDelayMs(1);
    sleep_failed("\n\n\nHybernation error!\n\n\n", "Hybernation error.");
}

void stay_awake_until_wake(void) {
    for (;;) {
        if (UARTRxBytesAvail() > 0) {
            deployment_woken_by_key();
            deployment_cancel_start();
            return;
        }
        if (s_match_armed && !rtc_before(HibernateRTCGet(), s_match_time)) {
            deployment_woken_by_schedule();
            return;
        }
        hw_sleep();
    }
}

bool woken_by_key(void) { return s_woken_by_key; }

void sleep_handler(void) {
    SysCtlPeripheralEnable(SYSCTL_PERIPH_HIBERNATE);
    HibernateEnableExpClk(SysCtlClockGet());

    const uint32_t status = HibernateIntStatus(false);
    HibernateIntClear(status);

    s_woken_by_key = (status & HIBERNATE_INT_PIN_WAKE) != 0;
    if (status & HIBERNATE_INT_PIN_WAKE) deployment_woken_by_key();
    else if (status & HIBERNATE_INT_RTC_MATCH_0) deployment_woken_by_schedule();
    else deployment_powered_up();

    HibernateGPIORetentionDisable();

    if (!(status & (HIBERNATE_INT_PIN_WAKE | HIBERNATE_INT_RTC_MATCH_0))) {
        // A cold start: bring up the 32.768 kHz oscillator and the RTC; the
        // count itself keeps its time as long as the backup battery holds.
        HibernateClockConfig(HIBERNATE_OSC_LOWDRIVE);
        HibernateRTCTrimSet(0x7FFF);
        HibernateIntDisable(HIBERNATE_INT_PIN_WAKE | HIBERNATE_INT_LOW_BAT | HIBERNATE_INT_RTC_MATCH_0 |
                            HIBERNATE_INT_WR_COMPLETE);
        TimerDelayDeepMs(200);
        HibernateRTCEnable();
    }
}
