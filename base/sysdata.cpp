/*
 * Keeps the one settings record in use and builds the factory one. Other code reads it through
 * settings() and changes it by handing over a whole record that has already been checked.
 */
#include <string.h>

#include "base/sysdata.h"

// All zero until the first settings_replace, not the factory values.
static systemData s_settings;

const systemData &settings(void) { return s_settings; }

void settings_replace(const systemData &checked) { s_settings = checked; }

// The factory settings of a new unit. Documented in README.md (Factory
// settings); keep the two in step.
extern "C" void sysdata_factory_defaults(systemData *rec) {
    // Clears reserved bytes and text tails as well, since the whole image is stored and compared
    // byte for byte.
    memset(rec, 0, sizeof *rec);
    rec->low_batt_volt = 6.0f;
    rec->sampling_period = 600;
    rec->sample_average = 10;
    rec->averaging_interval = 0;
    rec->pumpon_time = 10;
    rec->TCOffset = 0.0f;
    rec->Eo_ext_25C = -1.40f;
    rec->Eo_int_25C = -1.40f;
    rec->default_sal = 35.0f;
    strcpy(rec->fileName, "DATA.TXT");
    strcpy(rec->sensor_name, "CORVANEL");
    strcpy(rec->durafet_SN, "0000");
    strcpy(rec->capadap_SN, "0000");
    strcpy(rec->ISE_SN, "0000");
    strcpy(rec->pelorin_SN, "0000");
    strcpy(rec->pump_SN, "0000");
    rec->press_full_scale = 100;
    rec->Vint_gain = 1;
    rec->Vint_sps = 20;
    rec->output = NORMAL;
    strcpy(rec->user, "OPS");
    rec->GMT = 1;
    rec->sample_aligned = 0;
    rec->baud_rate = 115200;
    for (int i = 0; i < DATA_FIELD_COUNT; i++) rec->data_cfg[i] = 1;
}
