// The record line of one sample, its column names, and the data file's
// header block.
#pragma once
#include <stdint.h>

#include "storage/ff.h"

// The values of one sample, in the order of the record's fields.
struct SampleRecord {
    uint32_t sample_number;
    char timestamp[50];  // "%m/%d/%Y %H:%M:%S"
    float main_batt_volt, con_temp;
    uint32_t uiHumidity;
    float fPressure;
    float Vtherm, Vtherm_std;
    float IntRef_WithOffset, IntRef_WithOffset_std;
    float ExtRef_WithOffset, ExtRef_WithOffset_std;
    float Vint, Vint_std;
    float Vext_ref, Vext_std;
    float CounterElectrodeVoltage, CounterElectrodeVoltage_std;
    float CounterElectrodeCurrent, SubstrateCurrent;
    float TC, pHint;
};

enum RecordForm { RECORD_FILE, RECORD_CONSOLE };

// Writes the enabled fields of `data_cfg`, one formatted write per field,
// into an open file (fp not null; line end "\n") or on the console (fp null;
// line end "\r\n").
void write_record(const SampleRecord *rec, const uint8_t *data_cfg, FIL *fp);
// Prints the console column header of the enabled fields.
void get_header(void);
// Appends the header block of a deployment to the data file; 0 on success.
int writeDeploymentInformationHeader(uint32_t currentTime, uint32_t firstSample);
