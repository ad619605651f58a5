// Program entry: start-up, the resume decision after a wake-up and the main
// menu, which deploys the unit by itself after 30 seconds without input.
#include "core/main.h"

#include "chip/chip.h"
#include "chip/hw.h"
#include "console/IO.h"
#include "console/uartstdio.h"
#include "core/Init.h"
#include "core/Sleep.h"
#include "base/sysdata.h"
#include "sampling/sample.h"
#include "storage/SDCard.h"

// A sample found the battery low: the deployment ends and the unit sleeps
// until a keystroke; when it cannot hibernate, it waits awake for one.
static void end_deployment_low_battery(void) {
    sleep(IDLE, 0);
    stay_awake_until_wake();
}

static void print_menu_prompt(void) { UPRINTF("\n*****Press enter to bring up main menu*****\n"); }

// A card that is missing or holds no FAT volume is reported before the menu,
// not only when the first deployment fails to start.
static void report_card(void) {
    DIR dir;
    const FRESULT res = f_opendir(&dir, "/");
    if (res != FR_OK) UPRINTF("f_mount error: %s\n", StringFromFresult(res));
}

static void main_menu_loop(void) {
    for (;;) {
        UARTFlushRx();
        const uint32_t start = HibernateRTCGet();
        bool deployed = false;
        while (!deployed && UARTRxBytesAvail() == 0) {
            if (HibernateRTCGet() - start >= AUTO_DEPLOY_SECONDS) {
                DBG_PRINTF("\n***** D E P L O Y *****\n");
                deploy(START);
                // Back from a deployment that could not start (or has
                // ended): the menu counts its 30 s afresh.
                deployed = true;
            }
            hw_sleep();
        }
        if (deployed) {
            print_menu_prompt();
            continue;
        }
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
            deploy(START);
            print_menu_prompt();
            break;
        case '3': test(); break;
        case '4': sleep(IDLE, 0); break;
        case '5': viewFiles(); break;
        case '6':
            if (dbg_flag == 1) state_dump();
            break;
        case '7':
            if (dbg_flag == 1) sleep(COMMAND, 0);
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
    Init();
    if (sys_data.state == IDLE && sys_data.sampling_period == 0) deploy(DEPLOYED);
    if (sys_data.state == DEPLOYED) deploy(DEPLOYED);
    if (sys_data.state == COMMAND) deploy(COMMAND);
    report_card();
    print_menu_prompt();
    main_menu_loop();
    return 0;
}
