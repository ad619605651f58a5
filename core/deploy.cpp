// The deployment controller: one step per call. A start writes the settings
// and the data file header; a scheduled wake-up takes a sample and schedules
// the next; a keystroke wake-up runs one polled command exchange. Every path
// ends in sleep, except "stop" and a header that cannot be written. When the
// unit cannot hibernate, it waits awake for the wake-up instead and takes the
// next step itself: a running deployment is never started again.
#include <string.h>

#include "chip/chip.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "sampling/deployment_state.h"
#include "core/hibernation.h"
#include "core/main.h"
#include "sampling/record.h"
#include "sampling/sample.h"
#include "base/sysdata.h"
#include "storage/sd_card.h"

enum { COMMAND_WAIT_SECONDS = 10, GDATA_CHUNK = 80 };

// Returns only when hibernation failed. A wake-up time of 0 is moved to 1:
// sleep takes 0 for "no wake-up time".
static void go_to_sleep(void) {
    if (settings().sampling_period == 0) hibernate(COMMAND, 0);
    else hibernate(DEPLOYED, deployment().next_wake_up != 0 ? deployment().next_wake_up : 1);
}

static void print_settings(void) {
    UPRINTF("\n\n\n\n\n***************** Deployment Settings **************\n");
    UPRINTF("Sampling period: \t%d seconds\n", (int)settings().sampling_period);
    UPRINTF("Samples hour aligned\t");
    UPRINTF("%s", settings().sample_aligned ? "Yes\n" : "No\n)");
    UPRINTF("pH sample average: \t%d samples\n", (int)settings().sample_average);
    UPRINTF("Pump on time: \t%d seconds\n", (int)settings().pumpon_time);
    UPRINTF("Low battery voltage: \t%.1f V\n", (double)settings().low_batt_volt);
    if (settings().output == NORMAL) UPRINTF("Output mode: \tNormal\n");
    else if (settings().output == VERBOSE) UPRINTF("Output mode: \tVerbose\n");
    UPRINTF("Eo_int @ 25 C = \t%1.6f V\n", (double)settings().Eo_int_25C);
    UPRINTF("Eo_ext @ 25 C = \t%1.6f V\n", (double)settings().Eo_ext_25C);
    UPRINTF("File name: \t%s\n", settings().fileName);
    UPRINTF("Current time: ");
    printCurrentTime();
}

// False when the header cannot be written.
static bool start(void) {
    print_settings();
    f_unlink("snapshot.txt");
    UPRINTF("\n*****************************************************\n");
    const uint32_t start_time = HibernateRTCGet();
    deployment_begin(start_time);
    UPRINTF("\nTolbek pump will run and must be immersed at start time!");
    deployment_run(settings().sampling_period);
    if (settings().sampling_period == 0) UPRINTF("\n\nDeployed in polled mode (COMMAND)...\n\n");
    // The first sample of a timed deployment is due two seconds after the
    // unit goes to sleep, which follows the header at once; a polled
    // deployment has no scheduled sample and records its start.
    const uint32_t first_sample = settings().sampling_period == 0 ? start_time : start_time + 2;
    if (writeDeploymentInformationHeader(start_time, first_sample) != FR_OK) return false;
    UPRINTF("\n\nStarting deployment...\r\n");
    return true;
}

// One scheduled sample; false when the sample ended the deployment (low battery).
static bool scheduled_sample(void) {
    deployment_run(settings().sampling_period);
    get_sample(1);
    if (deployment_is(IDLE)) return false;
    deployment_schedule_next();
    return true;
}

// Queues bytes on the console without losing any: waits until the transmit
// ring has room for them with every line feed doubled. False when the
// console has not drained within the limit: nothing is queued then.
static bool send_all(const char *bytes, uint32_t n) {
    if (!UARTTxWaitRoom(UARTTxBytesNeeded(bytes, n) + 1)) return false;
    UARTwrite((const unsigned char *)bytes, n);
    return true;
}

static void gdata(void) {
    UARTEchoSet(0);
    FIL file;
    // Failures are labelled with the data file's name.
    const char *name = settings().fileName;
    if (report_file_op(f_open(&file, name, FA_READ | FA_OPEN_ALWAYS), name, "f_open error", nullptr) != FR_OK) {
        UARTEchoSet(1);
        return;
    }
    report_file_op(f_lseek(&file, deployment().next_gdata_offset), name, "f_lseek error", nullptr);

    char chunk[GDATA_CHUNK + 1];
    UINT got = 0;
    bool interrupted = false;
    // The next transfer continues after the last byte actually queued.
    uint32_t sent_to = (uint32_t)f_tell(&file);
    for (;;) {
        const FRESULT res = report_file_op(f_read(&file, chunk, GDATA_CHUNK, &got), name, "f_read error", nullptr);
        if (res != FR_OK || got == 0) break;
        if (!send_all(chunk, got)) break;
        sent_to = (uint32_t)f_tell(&file);
        if (kbhit()) {
            interrupted = true;
            break;
        }
        if (got < GDATA_CHUNK) break;
    }
    // A host byte stops the transfer at the end of the current line.
    if (interrupted && !(got > 0 && chunk[got - 1] == '\n')) {
        bool line_done = false;
        while (!line_done) {
            const FRESULT res =
                report_file_op(f_read(&file, chunk, GDATA_CHUNK, &got), name, "f_read error", nullptr);
            if (res != FR_OK || got == 0) break;
            const uint32_t chunk_start = (uint32_t)f_tell(&file) - got;
            UINT i = 0;
            while (i < got && !line_done) {
                if (!send_all(&chunk[i], 1)) break;
                line_done = chunk[i] == '\n';
                i++;
                sent_to = chunk_start + i;
            }
            if (i < got && !line_done) break;
        }
    }
    deployment_gdata_from(sent_to);
    f_close(&file);
    UARTEchoSet(1);
}

// One polled command exchange; returns true after "stop" or when a sample
// ended the deployment (low battery).
static bool command_mode(void) {
    for (;;) {
        if (settings().output == VERBOSE) UPRINTF("\nEnter command (ts, gdata, stop): ");
        UARTFlushRx();
        unsigned char line[GDATA_CHUNK + 1];
        if (getUserInputTimeLimit(line, sizeof line, COMMAND_WAIT_SECONDS) < 0) {
            if (settings().output == VERBOSE) UPRINTF("\n\nNo command, resuming deployment...");
            break;
        }
        const char *cmd = (const char *)line;
        if (strncmp(cmd, "gdata", 5) == 0) {
            gdata();
        } else if (strncmp(cmd, "ts", 2) == 0) {
            deployment_run(settings().sampling_period);
            get_sample(1);
            if (deployment_is(IDLE)) return true;
            break;
        } else if (strncmp(cmd, "gh", 2) == 0) {
            deployment_run(settings().sampling_period);
            get_header();
            break;
        } else if (strncmp(cmd, "sl", 2) == 0) {
            deployment_run(settings().sampling_period);
            sendlast_takesample();
            if (deployment_is(IDLE)) return true;
            break;
        } else if (strncmp(cmd, "stop", 4) == 0) {
            deployment_stop();
            return true;
        } else if (strncmp(cmd, "dump", 4) == 0) {
            state_dump();
        } else if (settings().output == VERBOSE) {
            UPRINTF("\nInvalid command");
        }
    }
    deployment_run(settings().sampling_period);
    return false;
}

// The step that a wake-up calls for; false when the deployment has ended.
static bool step(void) {
    if (deployment_is(COMMAND)) return !command_mode();
    return scheduled_sample();
}

bool deploy(deploy_state state) {
    if (state == START && !start()) return false;
    if (state != START && !step()) return true;
    // Each sleep that returns could not hibernate: the unit waits awake for
    // the wake-up it armed and carries on as after that wake.
    for (;;) {
        go_to_sleep();
        stay_awake_until_wake();
        if (!step()) return true;
    }
}

void state_dump(void) {
    dbg_flag = 1;
    DBG_PRINTF("\n\n");
    if (deployment_is(DEPLOYED)) DBG_PRINTF("DEPLOYED\n");
    else if (deployment_is(COMMAND)) DBG_PRINTF("COMMAND\n");
    else if (deployment_is(IDLE)) DBG_PRINTF("IDLE\n");
    DBG_PRINTF("now %lu, next wake %lu, sampling period %lu\n", (unsigned long)HibernateRTCGet(),
               (unsigned long)deployment().next_wake_up, (unsigned long)settings().sampling_period);
}
