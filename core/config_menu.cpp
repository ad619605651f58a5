#include "core/config_menu.h"

#include <stdint.h>
#include <string.h>

#include "base/record_fields.h"
#include "base/sample_timing.h"
#include "base/settings.h"
#include "base/sysdata.h"
#include "chip/board_pins.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "console/entry.h"
#include "console/uartstdio.h"
#include "core/hibernation.h"
#include "core/main.h"
#include "core/menu_wait.h"
#include "sampling/config_store.h"
#include "sampling/calibration.h"
#include "sampling/sample.h"
#include "storage/sd_card.h"

#ifndef CORVANEL_FACTORY_CODE
#error "CORVANEL_FACTORY_CODE (the factory settings access code) comes from the build"
#endif
static_assert(sizeof CORVANEL_FACTORY_CODE - 1 <= FACTORY_CODE_MAX, "access code longer than its entry");

static const char kStoredMessage[] = "\n\nSystem data stored.  -- Press enter to bring up main menu\n";
static const char kStoreErrorMessage[] = "\n\nError storing system data.\n";

static void store_settings(void) { UPRINTF("%s", settings_store() == 0 ? kStoredMessage : kStoreErrorMessage); }

// The settings a dialogue edits: taken at its start, made the settings at
// its end (settings_set applies every rule), so that a rule between fields
// is judged on the dialogue's whole result.
static systemData s_edit;

// Waits for the first byte of a selection; the unit sleeps after
// MENU_IDLE_SECONDS without one.
static void wait_for_selection(void) { menu_wait_input(MENU_IDLE_SECONDS); }

static unsigned char read_selection(void) {
    wait_for_selection();
    return get_key();
}

// Whether the record accepts `value` for field `f`.
static bool field_accepts(const SettingField *f, double value) { return f != nullptr && setting_accepts(f, value); }

// Whether one sample at these settings fits the sampling period (polled
// mode has none); if not, says which period it would need.
static bool sample_fits(uint32_t pumpon_time, int32_t average, int32_t sps) {
    if (s_edit.sampling_period == 0) return true;
    const uint32_t need = shortest_sampling_period(pumpon_time, average, sps, s_edit.sample_aligned != 0);
    if (s_edit.sampling_period >= need) return true;
    UPRINTF("\nSample period %u sec too short for that: at least %u sec needed", (unsigned)s_edit.sampling_period,
            (unsigned)need);
    return false;
}
static bool average_fits(long v) { return sample_fits(s_edit.pumpon_time, (int32_t)v, s_edit.Vint_sps); }
static bool pump_time_fits(long v) { return sample_fits((uint32_t)v, s_edit.sample_average, s_edit.Vint_sps); }
static bool rate_fits(long v) { return sample_fits(s_edit.pumpon_time, s_edit.sample_average, (int32_t)v); }

// A further check of an entered value; false when refused, with its own message.
typedef bool (*value_fits_t)(long v);

// Number entry for the record field `f`: empty or unparsable input keeps
// the field; a value the field does not accept prints `refusal` and asks
// again, as does one that `fits` (when given) refuses.
static bool enter_integer(const char *prompt, bool is_signed, uint32_t current, const SettingField *f,
                          const char *refusal, value_fits_t fits, long *out) {
    for (;;) {
        if (is_signed) UPRINTF(prompt, (int)current);
        else UPRINTF(prompt, (unsigned)current);
        long v;
        if (entry_integer(&v) == ENTRY_KEEP) return false;
        if (!field_accepts(f, (double)v)) {
            UPRINTF("%s", refusal);
        } else if (fits == nullptr || fits(v)) {
            *out = v;
            return true;
        }
    }
}

static bool enter_float(const char *prompt, float *field, const SettingField *f, const char *refusal) {
    for (;;) {
        UPRINTF(prompt, (double)*field);
        float v;
        if (entry_float(&v) == ENTRY_KEEP) return false;
        if (field_accepts(f, v)) {  // never NaN or infinite
            *field = v;
            return true;
        }
        UPRINTF("%s", refusal);
    }
}

// Set clock.
static void set_clock(void) {
    s_edit = settings();
    s_edit.GMT = (uint8_t)yesOrNoMenuChoice((const unsigned char *)"\n\nIs time GMT? (Y/N) [N]? ", 0);
    settings_set(s_edit);
    const rtc_time_t t = getDateAndTime();
    if (t == 0) return;
    HibernateRTCSet(t);
    UPRINTF("\nTime now: ");
    printCurrentTime();
    UPRINTF("%s", settings().GMT == 0 ? " Local" : " GMT");
    UPRINTF("\n\nNote: Daylight Savings not observed. Use GMT when this will be an issue.\n");
}

// File name and user initials.
static void set_file_name(void) {
    s_edit = settings();
    // Only a name the card can take as the data file is accepted: any other
    // would make every deployment start fail.
    for (;;) {
        UPRINTF("\nEnter data file name (no spaces, 8 characters before .txt or .xls) [%s]: ", s_edit.fileName);
        char line[100];
        const int n = getUserInput((unsigned char *)line, sizeof line);
        if (n == 0) break;
        const char *why = data_file_name_refusal(line, (size_t)n);
        if (why == nullptr) why = data_file_card_refusal(line);
        if (why == nullptr) {
            memset(s_edit.fileName, 0, sizeof s_edit.fileName);
            memcpy(s_edit.fileName, line, (size_t)n);
            UPRINTF("\nFile name now: %s\n", s_edit.fileName);
            break;
        }
        UPRINTF("\nFile name refused: %s\n", why);
    }
    UPRINTF("\n\nEnter user initials [%s]: ", s_edit.user);
    if (entry_text(s_edit.user, sizeof s_edit.user, 9) == ENTRY_READ)
        UPRINTF("\nUser initials now: %s\n", s_edit.user);
    settings_set(s_edit);
}

// Why the period `v` cannot be the sampling period with the dialogue's
// other settings, with the need printed; false when it can.
static bool period_refused(long v) {
    const bool ok = v >= 0 && (unsigned long long)v <= UINT32_MAX &&
                    sampling_period_ok((uint32_t)v, s_edit.sample_aligned != 0 ? 1 : 0);
    if (!ok) {
        UPRINTF("%s", s_edit.sample_aligned ? "\nSample period must evenly divide hour (e.g. 5, 10, 15, 20, 30 minutes)"
                                            : "\nEnter time less than or equal to 3600 sec");
        return true;
    }
    // A period shorter than one sample would have the unit sample back to
    // back, never asleep.
    const uint32_t need = shortest_sampling_period(s_edit.pumpon_time, s_edit.sample_average, s_edit.Vint_sps,
                                                   s_edit.sample_aligned != 0);
    if (v != 0 && (uint32_t)v < need) {
        UPRINTF("\nSample period too short for one sample: at least %u sec", (unsigned)need);
        return true;
    }
    return false;
}

static void enter_period(void) {
    for (;;) {
        UPRINTF("\n\nEnter sample period [%u] sec: ", (unsigned)s_edit.sampling_period);
        long v;
        if (entry_integer(&v) == ENTRY_KEEP) {
            // The period kept must keep the rules too, which the answer about
            // hour alignment may have changed.
            if (!period_refused((long)s_edit.sampling_period)) return;
            continue;
        }
        if (v == 0) UPRINTF("\nSample period is zero - polled mode\n");
        if (period_refused(v)) continue;
        s_edit.sampling_period = (uint32_t)v;
        UPRINTF("Sample period now %u sec.\n\n", (unsigned)s_edit.sampling_period);
        return;
    }
}

// Deployment parameters.
static void set_deployment(void) {
    s_edit = settings();
    s_edit.sample_aligned = (uint8_t)yesOrNoMenuChoice(
        (const unsigned char *)"\n\nSample aligned to hour? (Y/N) [Y]? ", s_edit.sample_aligned);
    enter_period();

    long v;
    if (enter_integer("\nEnter pH sample average [%d] samples: ", true, (uint32_t)s_edit.sample_average, SETTING_OF(sample_average),
                      "\nEnter value less than 100", average_fits, &v)) {
        s_edit.sample_average = (int32_t)v;
        UPRINTF("\npH sample average now %d.\n\n", (int)s_edit.sample_average);
    }
    if (enter_integer("\nEnter pump on time [%u] sec: ", false, s_edit.pumpon_time, SETTING_OF(pumpon_time),
                      "\nEnter time less than 3600 sec", pump_time_fits, &v)) {
        s_edit.pumpon_time = (uint32_t)v;
        UPRINTF("Pump on time now %u sec.\n\n", (unsigned)s_edit.pumpon_time);
    }
    if (enter_float("\nEnter low battery_voltage (10.5 V for Tarnwick, 5.5 V for Quillon) [%.1f V]: ",
                    &s_edit.low_batt_volt, SETTING_OF(low_batt_volt), "\nEnter voltage less than 30 V"))
        UPRINTF("\nLow battery_voltage now [%.1f V]\n\n", (double)s_edit.low_batt_volt);

    UPRINTF("\n\nOutput mode menu"
            "\n1 -- Normal  (Data only)"
            "\n2 -- Verbose (Data with prompts)"
            "\nEnter Selection [%d]: ",
            (int)s_edit.output);
    switch (get_key()) {
    case '1':
        s_edit.output = NORMAL;
        UPRINTF("\n\nOutput mode now: NORMAL");
        break;
    case '2':
        s_edit.output = VERBOSE;
        UPRINTF("\n\nOutput mode now: VERBOSE");
        break;
    default: break;
    }
    settings_set(s_edit);
}

// Calibration coefficients entered by hand.
static void set_coefficients(void) {
    s_edit = settings();
    enter_float("\nEnter E0_int @ 25 C [%f]: ", &s_edit.Eo_int_25C, SETTING_OF(Eo_int_25C), "Enter number between -2 and 2\n\n");
    enter_float("\nEnter E0_ext @ 25 C [%f]: ", &s_edit.Eo_ext_25C, SETTING_OF(Eo_ext_25C), "Enter number between -2 and 2\n\n");
    enter_float("\nEnter TCOffset [%f]: ", &s_edit.TCOffset, SETTING_OF(TCOffset), "Enter 0.0\n\n");
    settings_set(s_edit);
    UPRINTF("\n*****Calibration Coefficients Saved*****\n\n");
}

// The access code is typed with every character echoed as '*'. The
// comparison looks at every byte, so its time does not tell how much of a
// wrong code was right.
static bool factory_code_entered(void) {
    unsigned char line[FACTORY_CODE_MAX + 1];
    UPRINTF("\n\nFactory settings. Enter password: ");
    UARTEchoMask('*');
    const int n = getUserInput(line, sizeof line);
    UARTEchoMask(0);
    static const char kCode[] = CORVANEL_FACTORY_CODE;
    unsigned char diff = (unsigned char)(n != (int)(sizeof kCode - 1));
    for (size_t i = 0; i < sizeof line; i++) {
        const unsigned char typed = (int)i < n ? line[i] : 0;
        const unsigned char want = i < sizeof kCode ? (unsigned char)kCode[i] : 0;
        diff |= (unsigned char)(typed ^ want);
    }
    memset(line, 0, sizeof line);
    return n > 0 && diff == 0;
}

static void enter_text_field(const char *prompt, const char *confirmation, char *field, size_t size) {
    UPRINTF(prompt, field);
    if (entry_text(field, size, 29) == ENTRY_READ) UPRINTF(confirmation, field);
}

// Factory settings; false when the access code was wrong (back to the menu).
static bool factory_settings(void) {
    if (!factory_code_entered()) return false;
    s_edit = settings();
    enter_text_field("\n\nEnter sensor name [%s]: ", "Sensor name now: %s\n\n", s_edit.sensor_name,
                     sizeof s_edit.sensor_name);
    enter_text_field("\nEnter Durafet serial number [%s]: ", "Durafet serial number now: %s\n\n",
                     s_edit.durafet_SN, sizeof s_edit.durafet_SN);
    enter_text_field("\nEnter CAP adapter serial number [%s]: ", "CAP adapter serial number now: %s\n\n",
                     s_edit.capadap_SN, sizeof s_edit.capadap_SN);
    enter_text_field("\nEnter ISE serial number [%s]: ", "ISE serial number now: %s\n\n", s_edit.ISE_SN,
                     sizeof s_edit.ISE_SN);
    enter_text_field("\nEnter Pelorin serial number [%s]: ", "Pelorin serial number now: %s\n\n",
                     s_edit.pelorin_SN, sizeof s_edit.pelorin_SN);
    enter_text_field("\nEnter pump serial number [%s]: ", "Pump serial number now: %s\n\n", s_edit.pump_SN,
                     sizeof s_edit.pump_SN);

    long v;
    if (enter_integer("\nEnter pressure sensor full-scale [%d] psi: ", true,
                      (uint32_t)s_edit.press_full_scale, SETTING_OF(press_full_scale),
                      "\nEnter 100 or 300", nullptr, &v)) {
        s_edit.press_full_scale = (int32_t)v;
        UPRINTF("\nPressure sensor full-scale now %d psi\n\n", (int)s_edit.press_full_scale);
    }
    if (enter_integer("\nEnter pH Vint gain setting [%d]: ", true, (uint32_t)s_edit.Vint_gain, SETTING_OF(Vint_gain),
                      "\nEnter 1, 2, 4, 8, 16, or 32", nullptr, &v)) {
        s_edit.Vint_gain = (int32_t)v;
        UPRINTF("\npH Vint gain now %d\n\n", (int)s_edit.Vint_gain);
    }
    if (enter_integer("\nEnter pH Vint sample rate setting [%d]: ", true, (uint32_t)s_edit.Vint_sps, SETTING_OF(Vint_sps),
                      "\nEnter 5, 10, 20, 40, 80, 160, 320, 640, 1000, or 2000", rate_fits, &v)) {
        s_edit.Vint_sps = (int32_t)v;
        UPRINTF("\npH Vint data rate now %d sps\n\n", (int)s_edit.Vint_sps);
    }
    settings_set(s_edit);
    store_settings();
    return true;
}

void configuration(void) {
    for (;;) {
        // Two texts: uprintf prints at most 255 characters at once.
        UPRINTF("\n\n\nConfiguration Menu--Quillon/Tarnwick " VERSION_TEXT
                "\n1 -- Set Clock"
                "\n2 -- Change File Name"
                "\n3 -- Set Deployment Parameters"
                "\n4 -- Enter pH Sensor Calibration Coefficients");
        UPRINTF("\n5 -- Calculate pH Sensor Calibration Coefficients"
                "\n6 -- Change Baud Rate"
                "\n7 -- Config Data Fields"
                "\n9 -- Exit to Main Menu"
                "\nEnter Selection [9]: ");
        switch (read_selection()) {
        case '1': set_clock(); break;
        case '2': set_file_name(); break;
        case '3': set_deployment(); break;
        case '4': set_coefficients(); break;
        case '5': ph_calib(); break;
        case '6': change_baud_rate(); break;
        case '7': config_data_fields(); break;
        case '8':
            if (factory_settings()) return;
            break;
        case 'D':
            UPRINTF("\ndbg_flag = 1   ON\n");
            dbg_flag = 1;
            break;
        case 'd':
            UPRINTF("\ndbg_flag = 0   OFF\n");
            dbg_flag = 0;
            break;
        default: store_settings(); return;
        }
    }
}

void config_data_fields(void) {
    s_edit = settings();
    for (;;) {
        UPRINTF("\n\n\nChange Data Field - lower case turns data field off (=0), upper case turns field on\n\n\n");
        for (const RecordField &f : kRecordFields)
            UPRINTF("\n%c -- %s = %u%s", f.letter, f.console_name, (unsigned)s_edit.data_cfg[f.letter - 'A'],
                    f.menu_tabs);
        UPRINTF("\n9 -- Exit to Main Menu"
                "\nEnter Selection [9]: ");
        const unsigned char key = read_selection();
        if (key < 'A') break;
        if (key >= 'A' && key < 'A' + DATA_FIELD_COUNT) s_edit.data_cfg[key - 'A'] = 1;
        if (key >= 'a' && key < 'a' + DATA_FIELD_COUNT) s_edit.data_cfg[key - 'a'] = 0;
        // Each change holds at once: the menu may fall asleep at its next wait.
        settings_set(s_edit);
    }
    store_settings();
}

// Reopens the console at `baud` once everything queued has left at the old
// speed, so that the first byte sent afterwards is the first at the new one.
static void switch_console(uint32_t baud) {
    UARTDrain();
    UARTStdioConfig(BOARD_CONSOLE_UART, baud, PIOSC_HZ);
}

static void set_baud_rate(uint32_t baud) {
    s_edit = settings();
    s_edit.baud_rate = baud;
    settings_set(s_edit);
    switch_console(baud);
}

void change_baud_rate(void) {
    UPRINTF("\n\n\nChange Baud Rate - select baud menu item, change terminal baud rate, then hit 'V' to verify, "
            "then sleep and wakeup");
    UPRINTF("\n1 -- 115200"
            "\n2 -- 9600"
            "\n9 -- Exit to Main Menu"
            "\nEnter Selection [9]: ");
    switch (read_selection()) {
    case '1':
        set_baud_rate(115200);
        break;
    case '2':
        set_baud_rate(9600);
        break;
    case 'V':
    case 'v': UPRINTF("\nBaud rate verify\n"); break;
    default: store_settings(); break;
    }
}
