// The settings record: everything an operator or the calibration sets. Its
// in-memory image is stored byte for byte in the EEPROM (two checked copies,
// base/eeprom_map.h), so the layout below is a stored format: offsets are
// checked at compile time. Earlier builds kept the deployment state in it
// too, with no check word; those bytes are read only to take over such an
// image, and the deployment state now has a store of its own.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum deploy_state : uint8_t { IDLE = 0, START = 1, DEPLOYED = 2, COMMAND = 3 };
enum output_mode : uint8_t { NORMAL = 1, VERBOSE = 2 };
typedef uint8_t BOOL;
enum { FALSE = 0, TRUE = 1 };

enum { DATA_FIELD_COUNT = 22 };  // fields A to V of data_cfg

struct systemData {
    float low_batt_volt;
    uint32_t sampling_period;
    int32_t sample_average;
    uint32_t averaging_interval;
    uint32_t pumpon_time;
    float TCOffset;
    float Eo_ext_25C;
    float Eo_int_25C;
    float default_sal;
    char fileName[80];
    char sensor_name[20];
    char durafet_SN[30];
    char capadap_SN[30];
    char ISE_SN[30];
    char pelorin_SN[30];
    char pump_SN[30];
    uint8_t reserved286[2];
    int32_t press_full_scale;
    int32_t Vint_gain;
    int32_t Vint_sps;
    uint8_t output;  // an output_mode; any other value counts as NORMAL
    uint8_t reserved301[3];
    uint8_t reserved304[4];  // a diagnostic flag of earlier builds
    // Where earlier builds kept the deployment state (a deploy_state, the next
    // wake-up, the next "gdata" offset and the sample count); zero in a record
    // stored with its check word.
    uint32_t earlier_state[4];
    char user[10];
    uint8_t GMT;
    uint8_t sample_aligned;
    uint8_t reserved336[4];  // a converter's scratch value in earlier builds
    uint32_t baud_rate;
    uint8_t data_cfg[30];
    uint8_t reserved374[2];
};

static_assert(sizeof(float) == 4, "single precision floats");
static_assert(sizeof(systemData) == 376, "stored record is 376 bytes");
static_assert(offsetof(systemData, low_batt_volt) == 0, "layout");
static_assert(offsetof(systemData, sampling_period) == 4, "layout");
static_assert(offsetof(systemData, sample_average) == 8, "layout");
static_assert(offsetof(systemData, averaging_interval) == 12, "layout");
static_assert(offsetof(systemData, pumpon_time) == 16, "layout");
static_assert(offsetof(systemData, TCOffset) == 20, "layout");
static_assert(offsetof(systemData, Eo_ext_25C) == 24, "layout");
static_assert(offsetof(systemData, Eo_int_25C) == 28, "layout");
static_assert(offsetof(systemData, default_sal) == 32, "layout");
static_assert(offsetof(systemData, fileName) == 36, "layout");
static_assert(offsetof(systemData, sensor_name) == 116, "layout");
static_assert(offsetof(systemData, durafet_SN) == 136, "layout");
static_assert(offsetof(systemData, capadap_SN) == 166, "layout");
static_assert(offsetof(systemData, ISE_SN) == 196, "layout");
static_assert(offsetof(systemData, pelorin_SN) == 226, "layout");
static_assert(offsetof(systemData, pump_SN) == 256, "layout");
static_assert(offsetof(systemData, press_full_scale) == 288, "layout");
static_assert(offsetof(systemData, Vint_gain) == 292, "layout");
static_assert(offsetof(systemData, Vint_sps) == 296, "layout");
static_assert(offsetof(systemData, output) == 300, "layout");
static_assert(offsetof(systemData, earlier_state) == 308, "layout");
static_assert(offsetof(systemData, user) == 324, "layout");
static_assert(offsetof(systemData, GMT) == 334, "layout");
static_assert(offsetof(systemData, sample_aligned) == 335, "layout");
static_assert(offsetof(systemData, baud_rate) == 340, "layout");
static_assert(offsetof(systemData, data_cfg) == 344, "layout");

enum { SYSDATA_SIZE = sizeof(systemData) };

// The settings in use, read-only. They are loaded, checked and changed by
// the settings store (sampling/config_store.h: settings_set applies the
// rules); settings_replace is that store's alone.
const systemData &settings(void);
void settings_replace(const systemData &checked);

// Factory settings: what a new simulated board's EEPROM holds, and what a
// never-programmed (all 0xFF) EEPROM is replaced with at start-up.
extern "C" void sysdata_factory_defaults(systemData *rec);
