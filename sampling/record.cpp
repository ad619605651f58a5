/*
 * Builds the text of a sample's record and writes the header block that precedes the records in
 * the data file. A field's number ties everything together: it indexes data_cfg, which enables the
 * field, kRecordFields, which names it, and the cases of format_field, which print it. Lines and
 * column headers walk the fields in the same ascending order, so values stay under their names.
 * The pH field comes last and is handled apart, because the line end follows it instead of a tab.
 */
#include "sampling/record.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "base/format.h"
#include "console/console_io.h"
#include "base/calendar.h"
#include "base/record_fields.h"
#include "base/sysdata.h"
#include "sampling/deployment_state.h"
#include "storage/sd_card.h"

// Formats field `letter` (0 = A) of the record.
static void format_field(const SampleRecord *r, int letter, char *out, size_t size) {
    // Serves fields 6 to 19, which share one format; entry i belongs to field i + 6, so field 12
    // prints Vint. The order here must follow the field numbers.
    const float volts[] = {r->Vtherm, r->Vtherm_std, r->IntRef_WithOffset, r->IntRef_WithOffset_std,
                           r->ExtRef_WithOffset, r->ExtRef_WithOffset_std, r->Vint, r->Vint_std,
                           r->Vext_ref, r->Vext_std, r->CounterElectrodeVoltage, r->CounterElectrodeVoltage_std,
                           r->CounterElectrodeCurrent, r->SubstrateCurrent};
    switch (letter) {
    case 0: fmt_snprintf(out, size, "#%07d\t", (int)r->sample_number); break;
    case 1: fmt_snprintf(out, size, "%s\t", r->timestamp); break;
    case 2: fmt_snprintf(out, size, "%5.2f\t", (double)r->main_batt_volt); break;
    case 3: fmt_snprintf(out, size, "%5.2f\t", (double)r->con_temp); break;
    case 4:
        // A failed conversion is not a reading of 0 %: "nan" like the other values.
        if (r->humidity == RECORD_NO_PERCENT) fmt_snprintf(out, size, "%3s\t", "nan");
        else fmt_snprintf(out, size, "%3u\t", (unsigned)r->humidity);
        break;
    case 5: fmt_snprintf(out, size, "%5.2f\t", (double)r->pressure_volts); break;
    case 20: fmt_snprintf(out, size, "%6.3f\t", (double)r->TC); break;
    // Holds for 6 to 19 only: the table has 14 entries, so a new field beyond them needs its own
    // case, as 20 has.
    default: fmt_snprintf(out, size, "%8.6f\t", (double)volts[letter - 6]); break;
    }
}

size_t format_record(const SampleRecord *rec, const uint8_t *data_cfg, RecordForm form, char *out, size_t size) {
    size_t n = 0;
    out[0] = 0;
    for (int letter = 0; letter < RECORD_FIELD_PH; letter++) {
        if (!data_cfg[letter]) continue;
        format_field(rec, letter, out + n, size - n);
        // Advances by the text really placed in the buffer, so the next field starts on the
        // terminator and overwrites it.
        n += strlen(out + n);
    }
    const char *end = form == RECORD_FILE ? "\n" : "\r\n";
    // Without the pH field the line keeps the tab of its last enabled field before the line end.
    if (data_cfg[RECORD_FIELD_PH]) fmt_snprintf(out + n, size - n, "%7.6f%s", (double)rec->pHint, end);
    else fmt_snprintf(out + n, size - n, "%s", end);
    return n + strlen(out + n);
}

void get_header(void) {
    for (int letter = 0; letter < RECORD_FIELD_PH; letter++)
        if (settings().data_cfg[letter]) UPRINTF("%s\t", kRecordFields[letter].console_name);
    if (settings().data_cfg[RECORD_FIELD_PH]) UPRINTF("%s\r\n", kRecordFields[RECORD_FIELD_PH].console_name);
    else UPRINTF("%s", "\r\n");
}

// Writes one time line of the header; a failure is reported, labelled `what`.
static FRESULT write_time_line(FIL *fp, const char *format, uint32_t seconds, const char *what) {
    // The longer of the two time lines takes 35 characters: a newline, the 14 of the quoted label,
    // a tab and 19 of date and time.
    char text[50];
    struct tm t;
    rtc_gmtime(seconds, &t);
    const unsigned n = rtc_format(text, sizeof text, format, &t);
    UINT written = 0;
    return report_file_op(f_write(fp, text, (UINT)n, &written), what, "f_write error", nullptr);
}

FRESULT writeDeploymentInformationHeader(uint32_t currentTime, uint32_t firstSample) {
    FIL file;
    FRESULT res = report_file_op(f_open(&file, settings().fileName, FA_READ | FA_WRITE | FA_OPEN_ALWAYS), nullptr,
                                 "f_open error", nullptr);
    if (res != FR_OK) return res;
    // FA_OPEN_ALWAYS keeps an existing file's contents but starts at offset 0, so without this
    // seek the header would overwrite earlier data.
    res = report_file_op(f_lseek(&file, f_size(&file)), nullptr, "f_lseek error", nullptr);
    if (res == FR_OK)
        res = write_time_line(&file, "\"Current time\"\t%Y/%m/%d %H:%M:%S", currentTime, "Current time");
    if (res == FR_OK)
        res = write_time_line(&file, "\n\"First sample\"\t%Y/%m/%d %H:%M:%S", firstSample, "First sample time");
    if (res != FR_OK) {
        // The result of this close is dropped so that the caller gets the error that came first.
        f_close(&file);
        return res;
    }
    // Each entry from here on begins with the newline that ends the one before it, since the time
    // lines end without one. GMT changes only this label; the times above are formatted the same
    // way in both cases.
    sd_fprintf(&file, "%s", settings().GMT ? "\n\"Time zone\"\tGMT" : "\n\"Time zone\"\tLocal");
    sd_fprintf(&file, "\n\"File name\"\t%s", settings().fileName);
    sd_fprintf(&file, "\n\"User initials\"\t%s", settings().user);
    sd_fprintf(&file, "\n\"Sampling period (s)\"\t%lu", (unsigned long)settings().sampling_period);
    sd_fprintf(&file, "\n\"pH Sample average\"\t%lu", (unsigned long)(uint32_t)settings().sample_average);
    sd_fprintf(&file, "\n\"Pump on time (s)\"\t%lu", (unsigned long)settings().pumpon_time);
    sd_fprintf(&file, "\n\"Low battery voltage (V)\"\t%f", (double)settings().low_batt_volt);
    sd_fprintf(&file, "\n\"TCOffset\"\t%f", (double)settings().TCOffset);
    sd_fprintf(&file, "\n\"Eo_int_25C\"\t%f", (double)settings().Eo_int_25C);
    sd_fprintf(&file, "\n\"Eo_ext_25C\"\t%f", (double)settings().Eo_ext_25C);
    sd_fprintf(&file, "\n\"Default salinity (ppt)\"\t%f", (double)settings().default_sal);
    sd_fprintf(&file, "\n\"Sensor name\"\t%s", settings().sensor_name);
    sd_fprintf(&file, "\n\"DuraFET SN\"\t%s", settings().durafet_SN);
    sd_fprintf(&file, "\n\"CAP adapter SN\"\t%s", settings().capadap_SN);
    sd_fprintf(&file, "\n\"ISE SN\"\t%s", settings().ISE_SN);
    sd_fprintf(&file, "\n\"Pelorin SN\"\t%s", settings().pelorin_SN);
    sd_fprintf(&file, "\n\"Pump SN\"\t%s", settings().pump_SN);
    sd_fprintf(&file, "\n\"Pressure sensor full-scale (psi)\"\t%ld", (long)settings().press_full_scale);
    sd_fprintf(&file, "\n\"Vint gain\"\t%ld", (long)settings().Vint_gain);
    sd_fprintf(&file, "\n\"Vint sample rate (sps)\"\t%ld", (long)settings().Vint_sps);
    sd_fprintf(&file, "%s", "\n\"Deploy mode (pump on)\"");
    sd_fprintf(&file, "\n\n");
    // Runs over the pH field too, unlike the loops above, because more columns follow it here and
    // it needs its tab.
    for (int letter = 0; letter < DATA_FIELD_COUNT; letter++)
        if (settings().data_cfg[letter]) sd_fprintf(&file, "\"%s\"\t", kRecordFields[letter].file_name);
    // These names are written whatever data_cfg enables; the lines of format_record end before
    // these columns.
    sd_fprintf(&file, "%s",
               "\"P/N\"\t\"S/N\"\t\"Oxygen uM\"\t\"O2 Sat\"\t\"Temp\"\t\"Dphase\"\t\"Bphase\"\t\"Rphase\"\t"
               "\"Bamp\"\t\"Bpot\"\t\"Ramp\"\t\"Raw Temp\"\t");
    sd_fprintf(&file, "%s", "\"Temp (C)\"\t\"Conductivity\"\t\"Salinity\"\t\"Date\"\t\"Time\"\n");
    // Hands over the offset just past the header, where the next append will land. It has to be
    // taken before f_close, while the file object is still valid.
    deployment_gdata_from((uint32_t)f_tell(&file));
    // Closing writes out what FatFs still buffers, so a failure here counts as a failed header.
    return report_file_op(f_close(&file), nullptr, "f_close error", nullptr);
}
