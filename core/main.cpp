// Program entry: start-up, the resume decision after a wake-up and the main
// menu, which deploys the unit by itself after 30 seconds without input.
#include "core/main.h"

#include "chip/chip.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "core/board_init.h"
#include "sampling/deployment_state.h"
#include "core/config_menu.h"
#include "core/hibernation.h"
#include "core/menu_wait.h"
#include "base/sysdata.h"
#include "base/tick.h"
#include "sampling/sample.h"
#include "storage/sd_card.h"

// A sample found the battery low: the deployment ends and the unit sleeps
// until a keystroke; when it cannot hibernate, it waits awake for one. The
// keystroke brings up the main menu: a polled unit woken idle would take a
// sample first and sleep again on the same low battery, never reaching the
// menu, so it sleeps as a start put off (no wake-up time), which a key
// cancels into the menu.
static void end_deployment_low_battery(void) {
    hibernate(settings().sampling_period == 0 ? START : IDLE, 0);
    stay_awake_until_wake();
}

static void print_menu_prompt(void) { UPRINTF("\n*****Press enter to bring up main menu*****\n"); }

static FRESULT card_volume(void) {
    DIR dir;
    return f_opendir(&dir, "/");
}

// A card that is missing or holds no FAT volume is reported before the menu,
// not only when the first deployment fails to start.
static void report_card(void) {
    report_file_op(card_volume(), nullptr, "f_mount error", nullptr);
}

// A deployment started without the operator. One that cannot start is tried
// again with the unit hibernating in between, so that a missing card or a
// bad file name does not drain the battery: each failure is reported (and
// logged where the card takes it), and the next attempt comes after the
// sampling period, at least START_RETRY_MIN_SECONDS later. Returns after a
// keystroke, or when a deployment that did start has ended.
static void start_unattended(void) {
    for (;;) {
        DBG_PRINTF("\n***** D E P L O Y *****\n");
        if (deploy(START)) return;
        uint32_t spacing = START_RETRY_MIN_SECONDS;
        if (settings().sampling_period > spacing) spacing = settings().sampling_period;
        const uint32_t next = HibernateRTCGet() + spacing;
        UPRINTF("\nDeployment not started: next attempt at ");
        print_time_t_Time(next);
        if (card_volume() == FR_OK) error_store((const unsigned char *)"Deployment not started.");
        hibernate(START, next);
        // Only a failed hibernation comes back: the unit waits awake instead.
        stay_awake_until_wake();
        if (!deployment_is(START)) return;
    }
}

static void main_menu_loop(void) {
    for (;;) {
        UARTFlushRx();
        const RtcDeadline auto_deploy = RtcDeadline::in_seconds(AUTO_DEPLOY_SECONDS);
        bool deployed = false;
        while (!deployed && UARTRxBytesAvail() == 0) {
            if (auto_deploy.expired()) {
                start_unattended();
                // Back from a keystroke or from a deployment that has
                // ended: the menu counts its 30 s afresh.
                deployed = true;
            }
            hw_sleep();
        }
        if (deployed) {
            print_menu_prompt();
            continue;
        }
        // A line not completed within the configuration menus' limit (a
        // stray byte, a terminal that ends lines with a line feed alone)
        // counts as no input: the countdown starts again.
        if (!console_wait_line(MENU_IDLE_SECONDS)) continue;
        const unsigned char key = get_key();
        // One formatted text per menu (at most 255 characters each): every
        // call costs flash.
        UPRINTF("\n\n\nMain Menu--Quillon/ORVIK " VERSION_TEXT "  -- Will deploy in %u seconds"
                "\n1 -- Configure"
                "\n2 -- Deploy"
                "\n3 -- Test"
                "\n4 -- Sleep"
                "\n5 -- Files"
                "\nEnter Selection: ",
                (unsigned)AUTO_DEPLOY_SECONDS);
        switch (key) {
        case '1': configuration(); break;
        case '2':
            // A data file name the card can never write is told at once, not retried.
            if (data_file_card_ready(settings().fileName)) deploy(START);
            print_menu_prompt();
            break;
        case '3': test(); break;
        case '4': hibernate(IDLE, 0); break;
        case '5': viewFiles(); break;
        case '6':
            if (dbg_flag == 1) state_dump();
            break;
        case '7':
            if (dbg_flag == 1) hibernate(COMMAND, 0);
            break;
        default: break;
        }
    }
}

#if defined(CORVANEL_BOARD_ARM)
int main(void)
#else
// On the simulated board the firmware is a loadable module; the simulator
// calls this entry after every reset.
extern "C" int corvanel_main(void)
#endif
{
    set_low_battery_action(end_deployment_low_battery);
    menu_limits_install();
    Init();
    if (deployment_is(IDLE) && settings().sampling_period == 0) deploy(DEPLOYED);
    if (deployment_is(DEPLOYED)) deploy(DEPLOYED);
    if (deployment_is(COMMAND)) deploy(COMMAND);
    if (deployment_is(START)) {
        // Woken for the next attempt at a start that failed, or by a
        // keystroke meanwhile: the main menu.
        deployment_cancel_start();
        if (!woken_by_key()) start_unattended();
    }
    report_card();
    print_menu_prompt();
    main_menu_loop();
    return 0;
}
