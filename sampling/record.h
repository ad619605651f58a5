// The record line of one sample, its column names, and the data file's
// header block.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "storage/ff.h"

// The values of one sample, in the order of the record's fields.
struct SampleRecord {
    uint32_t sample_number;
    char timestamp[50];  // "%m/%d/%Y %H:%M:%S"
    float main_batt_volt, con_temp;
    uint32_t humidity;
    float pressure_volts;
    float Vtherm, Vtherm_std;
    float IntRef_WithOffset, IntRef_WithOffset_std;
    float ExtRef_WithOffset, ExtRef_WithOffset_std;
    float Vint, Vint_std;
    float Vext_ref, Vext_std;
    float CounterElectrodeVoltage, CounterElectrodeVoltage_std;
    float CounterElectrodeCurrent, SubstrateCurrent;
    float TC, pHint;
};

// humidity of a sample whose conversion failed: recorded as "nan".
#define RECORD_NO_PERCENT 0xFFFFFFFFu

enum RecordForm { RECORD_FILE, RECORD_CONSOLE };

// Room for any record line: 22 fields at their widest (a float of 47
// characters in "%8.6f") with their tabs and the line end.
enum { RECORD_LINE_SIZE = 1024 };

// Formats the record line of the enabled fields of `data_cfg` into `out`
// (RECORD_LINE_SIZE bytes), in file form (line end "\n") or console form
// ("\r\n"); returns its length.
size_t format_record(const SampleRecord *rec, const uint8_t *data_cfg, RecordForm form, char *out, size_t size);
// Prints the console column header of the enabled fields.
void get_header(void);
// Appends the header block of a deployment to the data file; FR_OK (0) on
// success, else the failed operation's result (reported on the console).
FRESULT writeDeploymentInformationHeader(uint32_t currentTime, uint32_t firstSample);
