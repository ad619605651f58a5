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
// until a keystroke.
static void end_deployment_low_battery(void) { sleep(IDLE, 0); }

static void main_menu_loop(void) {
    for (;;) {
        UARTFlushRx();
        const uint32_t start = HibernateRTCGet();
        while (UARTRxBytesAvail() == 0) {
            if (HibernateRTCGet() - start >= AUTO_DEPLOY_SECONDS) {
                DBG_PRINTF("\n***** D E P L O Y *****\n");
                deploy(START);
            }
            hw_idle();
        }
        const unsigned char key = get_key();
        UPRINTF("\n\n\nMain Menu--Quillon/ORVIK %s  -- Will deploy in %u seconds", VERSION_TEXT,
                (unsigned)AUTO_DEPLOY_SECONDS);
        UPRINTF("\n1 -- Configure");
        UPRINTF("\n2 -- Deploy");
        UPRINTF("\n3 -- Test");
        UPRINTF("\n4 -- Sleep");
        UPRINTF("\n5 -- Files");
        UPRINTF("\nEnter Selection: ");
        switch (key) {
        case '1': configuration(); break;
        case '2': deploy(START); break;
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
    UPRINTF("\n*****Press enter to bring up main menu*****\n");
    main_menu_loop();
    return 0;
}
