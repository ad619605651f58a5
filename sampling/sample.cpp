#include "sampling/sample.h"

#include <math.h>
#include <string.h>
#include <time.h>

#include "chip/board_pins.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "frontend/ads1248_iso.h"
#include "frontend/adc_onchip.h"
#include "frontend/electrode_routes.h"
#include "base/calendar.h"
#include "base/sample_timing.h"
#include "base/tick.h"
#include "sampling/chemistry.h"
#include "sampling/deployment_state.h"
#include "sampling/housekeeping.h"
#include "sampling/readings.h"
#include "sampling/record.h"
#include "base/sysdata.h"
#include "storage/sd_card.h"

static const char kSnapshot[] = "snapshot.txt";
static low_battery_action_t s_low_battery_action = nullptr;
// The record line of the sample being written (too large for the stack).
static char s_line[RECORD_LINE_SIZE];

void set_low_battery_action(low_battery_action_t action) { s_low_battery_action = action; }



// One averaged reading of an input pair, the multiplexer left as it is.
static float reading(ConverterInputs in, int trials, int gain, float *std) {
    const ConverterReading r = iso_reading(in, trials, gain, settings().Vint_sps);
    if (std) *std = r.deviation;
    return r.value;
}

// One averaged reading of an electrode signal through its multiplexer route.
static float reading(ElectrodeSignal signal, int trials, int gain, float *std) {
    const ElectrodeRoute &r = kElectrodeRoutes[signal];
    iso_select_route(r.route);
    TimerDelayDeepMs(ROUTE_SETTLE_MS);
    return reading(r.in, trials, gain, std);
}

static void measure(SampleRecord *r) {
    hw_phase(HW_PHASE_CONVERTER_POWER);
    openADS1248_iso();
    hw_phase(HW_PHASE_HOUSEKEEPING);
    ADS1248_gpio_init();
    GPIOPinWrite(BOARD_SENSOR_SUPPLY.port, BOARD_SENSOR_SUPPLY.mask, BOARD_SENSOR_SUPPLY.mask);
    GPIOPinWrite(BOARD_VBAT_MONITOR.port, BOARD_VBAT_MONITOR.mask, BOARD_VBAT_MONITOR.mask);
    TimerDelayDeepMs(SUPPLY_SETTLE_MS);
    adc_onchip_init();
    TimerDelayDeepMs(ADC_START_MS);
    onchip_reading();

    r->main_batt_volt = hk_battery_volts(adc_data[0]);
    r->con_temp = hk_board_temp(adc_data[4]);
    r->humidity = adc_data[2] == ADC_ONCHIP_NO_DATA ? RECORD_NO_PERCENT : hk_humidity(adc_data[2]);
    r->pressure_volts = adc_data[1] == ADC_ONCHIP_NO_DATA ? NAN : (float)((double)(float)adc_data[1] * 0.0072772);
    GPIOPinWrite(BOARD_VBAT_MONITOR.port, BOARD_VBAT_MONITOR.mask, 0);
    GPIOPinWrite(BOARD_SENSOR_SUPPLY.port, BOARD_SENSOR_SUPPLY.mask, 0);

    hw_phase(HW_PHASE_READINGS);
    const int n = settings().sample_average;
    const int gain = settings().Vint_gain;
    // The thermistor first, on the route the converter's GPIO initialisation left.
    r->Vtherm = reading(ISO_THERMISTOR, n, 1, &r->Vtherm_std);
    r->Vint = reading(ELECTRODE_INT_REF, n, 1, &r->Vint_std);
    r->Vext_ref = reading(ELECTRODE_EXT_REF, n, 1, &r->Vext_std);
    r->ExtRef_WithOffset = reading(ELECTRODE_EXT_REF_OFFSET, n, gain, &r->ExtRef_WithOffset_std);
    r->IntRef_WithOffset = reading(ELECTRODE_INT_REF_OFFSET, n, gain, &r->IntRef_WithOffset_std);
    r->CounterElectrodeCurrent = reading(ELECTRODE_COUNTER_CURRENT, 3, 1, nullptr);
    r->CounterElectrodeVoltage = reading(ELECTRODE_COUNTER_VOLTAGE, n, 1, &r->CounterElectrodeVoltage_std);
    r->SubstrateCurrent = reading(ELECTRODE_SUBSTRATE_CURRENT, 3, 1, nullptr);
    reading(ELECTRODE_SUBSTRATE_VOLTAGE, 1, 1, nullptr);
    closeADS1248_iso();

    // The configured temperature offset goes into the file header, not into
    // the recorded temperature.
    r->TC = DuraFET_temp(r->Vtherm, 0.0f);
    r->pHint = calc_pHint(r->IntRef_WithOffset, r->TC, settings().Eo_int_25C);
}

// Writes the line at `at`, the file's end, in one write. A line the volume
// cannot take is not left cut: the file is cut back to `at`, so a record is
// in the file whole or not at all. A failure is reported and logged.
static FRESULT write_whole(FIL *file, const char *line, size_t n, DWORD at) {
    UINT written = 0;
    FRESULT res = f_write(file, line, (UINT)n, &written);
    if (res == FR_OK && written == n) return FR_OK;
    if (res == FR_OK) res = FR_DENIED;
    if (written > 0 && f_lseek(file, at) == FR_OK) f_truncate(file);
    return report_file_op(res, nullptr, "f_write error", "f_write error");
}

static void append_to_data_file(const char *line, size_t n) {
    hw_phase(HW_PHASE_FILE_APPEND);
    FIL file;
    // Nothing more can reach a file that did not open: the seek, writes and close are skipped.
    if (report_file_op(f_open(&file, settings().fileName, FA_READ | FA_WRITE | FA_OPEN_ALWAYS), nullptr,
                       "f_open error", "f_open error") != FR_OK)
        return;
    const DWORD end = f_size(&file);
    // The record is not written after a failed seek: at any other position
    // than the end it would overwrite earlier data.
    if (report_file_op(f_lseek(&file, end), nullptr, "f_lseek error", "f_lseek error") == FR_OK)
        write_whole(&file, line, n, end);
    report_file_op(f_close(&file), nullptr, "f_close error", "f_close error");
}

static void write_snapshot(const char *line, size_t n) {
    hw_phase(HW_PHASE_FILE_APPEND);
    FIL file;
    if (report_file_op(f_open(&file, kSnapshot, FA_WRITE | FA_CREATE_ALWAYS), nullptr, "f_open error",
                       "f_open error on snapshot.txt") != FR_OK)
        return;
    write_whole(&file, line, n, 0);
    report_file_op(f_close(&file), nullptr, "f_close error snapshot.txt", "f_close error");
}

void get_sample(int txFlg) {

    // Pump-on wait, in 100 ms steps slept deep (a keystroke is still heard);
    // keys pressed meanwhile are discarded.
    hw_phase(HW_PHASE_PUMP);
    const RtcDeadline pump_on = RtcDeadline::in_seconds(settings().pumpon_time);
    do {
        TimerDelayDeepMs(PUMP_STEP_MS);
        if (kbhit() && settings().output == VERBOSE) UPRINTF("\nSampling, please wait...");
    } while (!pump_on.expired());

    SampleRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.sample_number = deployment().samples_taken;
    rtc_format(rec.timestamp, sizeof rec.timestamp, "%m/%d/%Y %H:%M:%S", get_RTC_time());
    measure(&rec);

    size_t n = format_record(&rec, settings().data_cfg, RECORD_FILE, s_line, sizeof s_line);
    append_to_data_file(s_line, n);
    hw_phase(HW_PHASE_CONSOLE);
    if (txFlg == 1) {
        // The console form differs only in its line end: the file form's
        // "\n" becomes "\r\n" rather than formatting every field again.
        if (n > 0 && s_line[n - 1] == '\n' && n + 1 < sizeof s_line) {
            s_line[n - 1] = '\r';
            s_line[n] = '\n';
            s_line[++n] = 0;
        } else {
            n = format_record(&rec, settings().data_cfg, RECORD_CONSOLE, s_line, sizeof s_line);
        }
        UARTwrite((const unsigned char *)s_line, (uint32_t)n);
    } else {
        write_snapshot(s_line, n);
    }

    deployment_count_sample();

    if (rec.main_batt_volt < settings().low_batt_volt) {
        UPRINTF("\nLow battery voltage (%.2f < %.2f) ! Exiting deploy mode...\n", (double)rec.main_batt_volt,
                (double)settings().low_batt_volt);
        error_store((const unsigned char *)"Low battery! Exited deploy mode");
        if (s_low_battery_action) s_low_battery_action();
    }
}

void sendlast_takesample(void) {
    FIL file;
    FRESULT res = f_open(&file, kSnapshot, FA_READ);
    if (res != FR_OK) {
        get_sample(0);
        if (report_file_op(f_open(&file, kSnapshot, FA_READ), nullptr, "f_open error snapshot.txt",
                           "f_open error on snapshot.txt") != FR_OK)
            return;
    }
    char buffer[240];
    UINT got = 0;
    res = f_read(&file, buffer, sizeof buffer - 1, &got);
    if (res != FR_OK) {
        UPRINTF("f_read error snapshot.txt\n");
    } else if (got < 5) {
        UPRINTF("bad read size (less than 5)\n");
    } else {
        buffer[got] = 0;
        UPRINTF("%s", buffer);
    }
    report_file_op(f_close(&file), nullptr, "f_close error snapshot.txt", "f_close error");
    get_sample(0);
}
