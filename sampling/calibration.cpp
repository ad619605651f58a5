#include "sampling/calibration.h"

#include <math.h>

#include "base/format.h"
#include "base/settings.h"
#include "base/sysdata.h"
#include "chip/chip.h"
#include "console/console_io.h"
#include "console/entry.h"
#include "console/uartstdio.h"
#include "frontend/ads1248_iso.h"
#include "frontend/electrode_routes.h"
#include "frontend/pelorin.h"
#include "sampling/chemistry.h"
#include "sampling/config_store.h"
#include "sampling/readings.h"

// Dialogue values, offered as defaults at the next call until a reset.
static float pHcalpt, Vint, Vext, tempC, salt;

// One number prompt: empty or unparsable input keeps *value, a number within
// [lo, hi] replaces it, anything else (NaN and infinities too) prints
// `refusal` and asks again.
static void enter_value(const char *prompt, float *value, float lo, float hi, const char *refusal) {
    for (;;) {
        UPRINTF(prompt, (double)*value);
        float v;
        if (entry_float(&v) == ENTRY_KEEP) return;
        if (v >= lo && v <= hi) {
            *value = v;
            return;
        }
        UPRINTF("%s", refusal);
    }
}

// The running table of automatic calibration: the last five readings of each
// quantity. The CTD rows keep only the replies that parsed: a slot whose
// reply did not is marked and left out of their mean and deviation.
enum { SLOTS = 5, ROW_VINT = 0, ROW_VEXT, ROW_VTHERM, ROW_TEMP, ROW_SALT, ROWS };

struct ReadingTable {
    float slot[ROWS][SLOTS];
    bool ctd_ok[SLOTS];
    int next;    // slot of the next reading
    int filled;  // readings taken, at most SLOTS
};

struct RowStats {
    float mean, sd;
    int n;  // readings the statistics are over; 0: none
};

// Mean and population deviation over the filled slots of a row (for the CTD
// rows only the slots whose reply parsed), accumulated in single precision.
static RowStats row_stats(const ReadingTable *t, int row) {
    const bool ctd = row == ROW_TEMP || row == ROW_SALT;
    RowStats s = {0.0f, 0.0f, 0};
    float sum = 0.0f;
    for (int i = 0; i < t->filled; i++) {
        if (ctd && !t->ctd_ok[i]) continue;
        sum += t->slot[row][i];
        s.n++;
    }
    if (s.n == 0) return s;
    s.mean = sum / (float)s.n;
    float squares = 0.0f;
    for (int i = 0; i < t->filled; i++) {
        if (ctd && !t->ctd_ok[i]) continue;
        const float d = t->slot[row][i] - s.mean;
        squares += d * d;
    }
    s.sd = (float)sqrt((double)(squares / (float)s.n));
    return s;
}

// Skips white space and one token after it; false when there is none.
static bool skip_token(const char **p) {
    while (fmt_isspace((unsigned char)**p)) (*p)++;
    if (**p == 0) return false;
    while (**p != 0 && !fmt_isspace((unsigned char)**p)) (*p)++;
    return true;
}

// Bath temperature and salinity from the CTD's reply line (temperature,
// conductivity, salinity, date, time, separated by white space); false when
// the reply does not carry all five fields with numbers in the first three
// (the no-data line, whose fields are NAN, included).
static bool parse_ctd(float *temperature, float *salinity) {
    const char *p = (const char *)Pelorin_buff;
    float v[3];
    for (float &x : v)
        if (!fmt_parse_float(p, &x, &p) || !isfinite(x)) return false;
    if (!skip_token(&p) || !skip_token(&p)) return false;
    *temperature = v[0];
    *salinity = v[2];
    return true;
}

static void print_value(bool present, float value) {
    if (present) UPRINTF("\t%8.5f", (double)value);
    else UPRINTF("\t no data");
}

// Reads the bath until the operator accepts the averages; false when the CTD
// gave no usable reply, so that nothing can be calculated.
static bool automatic_readings(float *meanVtherm) {
    static ReadingTable t;  // static: the table is too big for a comfortable stack frame
    t = ReadingTable{};
    int lines = 20;

    openPelorin();
    openADS1248_iso();
    TimerDelayMs(1000);
    UPRINTF("\n\nPlace DuraFET and Pelorin in calibration bath."
            "\nHit any key when values have stabilized...");
    UARTFlushRx();

    for (;;) {
        Vint = iso_reading(ISO_ELECTRODE, settings().sample_average, settings().Vint_gain, settings().Vint_sps).value;
        Vext = iso_reading(ISO_AUX_REF, settings().sample_average, 1, 5).value;
        const float Vtherm = iso_reading(ISO_THERMISTOR, settings().sample_average, 1, 5).value;
        pollPelorin();
        TimerDelayMs(5000);
        if (parsePelorinData() == PELORIN_NO_LINE_END)
            UPRINTF("Pelorin: reply has no line end within %u ms, discarded\n",
                    (unsigned)(PELORIN_LINE_LIMIT_TICKS * 10));
        const bool ctd_ok = parse_ctd(&tempC, &salt);

        t.slot[ROW_VINT][t.next] = Vint;
        t.slot[ROW_VEXT][t.next] = Vext;
        t.slot[ROW_VTHERM][t.next] = Vtherm;
        t.slot[ROW_TEMP][t.next] = ctd_ok ? tempC : 0.0f;
        t.slot[ROW_SALT][t.next] = ctd_ok ? salt : 0.0f;
        t.ctd_ok[t.next] = ctd_ok;
        t.next = (t.next + 1) % SLOTS;
        if (t.filled < SLOTS) t.filled++;

        RowStats s[ROWS];
        for (int row = 0; row < ROWS; row++) s[row] = row_stats(&t, row);

        if (lines < 20) {
            lines++;
        } else {
            UPRINTF("\n\nVint\t\tVint-SD\tVext\t\tVext-SD\tVtherm\tVtherm-SD\tTemp\t\tTemp-SD\tSalinity\tSal-SD");
            lines = 1;
        }
        UPRINTF("\n%8.5f\t%8.5f\t%8.5f\t%8.5f\t%8.5f\t%8.5f", (double)Vint, (double)s[ROW_VINT].sd, (double)Vext,
                (double)s[ROW_VEXT].sd, (double)Vtherm, (double)s[ROW_VTHERM].sd);
        print_value(ctd_ok, tempC);
        print_value(s[ROW_TEMP].n > 0, s[ROW_TEMP].sd);
        print_value(ctd_ok, salt);
        print_value(s[ROW_SALT].n > 0, s[ROW_SALT].sd);

        if (!kbhit()) continue;

        UPRINTF("\n\nAverage of last %d values", t.filled);
        Vint = s[ROW_VINT].mean;
        UPRINTF("\nVint = %f V  SD = %f", (double)Vint, (double)s[ROW_VINT].sd);
        Vext = s[ROW_VEXT].mean;
        UPRINTF("\nVext = %f V  SD = %f", (double)Vext, (double)s[ROW_VEXT].sd);
        *meanVtherm = s[ROW_VTHERM].mean;
        UPRINTF("\nVtherm = %f C  SD = %f", (double)*meanVtherm, (double)s[ROW_VTHERM].sd);
        const bool have_ctd = s[ROW_TEMP].n > 0;
        if (have_ctd) {
            tempC = s[ROW_TEMP].mean;
            UPRINTF("\nPelorin Temperature = %f C  SD = %f", (double)tempC, (double)s[ROW_TEMP].sd);
            salt = s[ROW_SALT].mean;
            UPRINTF("\nPelorin Salinity = %f  SD = %f", (double)salt, (double)s[ROW_SALT].sd);
            if (s[ROW_TEMP].n < t.filled) UPRINTF("\n(Pelorin data from %d of %d readings)", s[ROW_TEMP].n, t.filled);
        } else {
            UPRINTF("\nPelorin gave no data: no bath temperature or salinity");
        }

        if (yesOrNoMenuChoice((const unsigned char *)"\n\nValues acceptable (Y/N) [N]? ", 0) == 1) {
            closeADS1248_iso();
            closePelorin();
            return have_ctd;
        }
    }
}

static bool storable(const SettingField *f, float value) { return f != nullptr && setting_accepts(f, value); }

void ph_calib(void) {
    enter_value("\n\nEnter pH calibration point [%f]: ", &pHcalpt, 0.0f, 14.0f, "\nEnter between 0 and 14");

    float meanVtherm = 0.0f;
    const bool automatic =
        yesOrNoMenuChoice((const unsigned char *)"\n\nPerform automatic DuraFET calibration (Y/N) [N]? ", 0) == 1;
    if (automatic) {
        if (!automatic_readings(&meanVtherm)) {
            UPRINTF("\n\nNo Pelorin data: calibration values not calculated\n");
            return;
        }
    } else {
        enter_value("\n\nEnter Vint [%f]: ", &Vint, -2.0f, 2.0f, "Enter number between -2 and 2\n\n");
        enter_value("\n\nEnter Vext [%f]: ", &Vext, -2.0f, 2.0f, "Enter number between -2 and 2\n\n");
        enter_value("\nEnter bath temperature [%f]: ", &tempC, 0.0f, 100.0f, "\nEnter between 0 and 100");
        enter_value("\nEnter bath salinity [%f]: ", &salt, 0.0f, 100.0f, "\nEnter between 0 and 100");
    }

    const CalibrationResult r =
        calib_compute(pHcalpt, Vint, Vext, tempC, salt, automatic ? &meanVtherm : nullptr, settings().TCOffset);
    UPRINTF("\n\nEo Int @ 25C = %f", (double)r.E0int25);
    UPRINTF("\nEo Ext @ 25C = %f", (double)r.E0ext25);
    UPRINTF("\nTCOffset = %f", (double)r.TCOffset);

    // A bath that the equations cannot take (salinity 0, a converter that gave
    // no data) yields infinities or NaN: never let those into the record, nor
    // values the record's own check would refuse.
    if (!isfinite(r.E0int25) || !isfinite(r.E0ext25) || !isfinite(r.TCOffset)) {
        UPRINTF("\n\nCalibration values are not finite numbers: not stored\n");
        return;
    }
    if (!storable(SETTING_OF(Eo_int_25C), r.E0int25) || !storable(SETTING_OF(Eo_ext_25C), r.E0ext25) ||
        !storable(SETTING_OF(TCOffset), r.TCOffset)) {
        UPRINTF("\n\nCalibration values outside -2 to 2: not stored\n");
        return;
    }
    if (yesOrNoMenuChoice((const unsigned char *)"\n\nAccept and store calibration values(Y/N) [N]? ", 0) == 1) {
        systemData s = settings();
        s.Eo_int_25C = r.E0int25;
        s.Eo_ext_25C = r.E0ext25;
        s.TCOffset = r.TCOffset;
        settings_set(s);
        UPRINTF("\nCalibration values stored");
    }
}
