// The configuration record: every setting and all deployment state that
// survives hibernation. Its in-memory image is stored byte for byte in the
// EEPROM, so the layout below is a stored format: offsets are checked at
// compile time.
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
    int32_t test_mode;
    int32_t state;  // a deploy_state
    uint32_t nextWakeUp;
    uint32_t next_gdata_fptr;
    uint32_t current_sample;
    char user[10];
    uint8_t GMT;
    uint8_t sample_aligned;
    float AD24_std;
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
static_assert(offsetof(systemData, test_mode) == 304, "layout");
static_assert(offsetof(systemData, state) == 308, "layout");
static_assert(offsetof(systemData, nextWakeUp) == 312, "layout");
static_assert(offsetof(systemData, next_gdata_fptr) == 316, "layout");
static_assert(offsetof(systemData, current_sample) == 320, "layout");
static_assert(offsetof(systemData, user) == 324, "layout");
static_assert(offsetof(systemData, GMT) == 334, "layout");
static_assert(offsetof(systemData, sample_aligned) == 335, "layout");
static_assert(offsetof(systemData, AD24_std) == 336, "layout");
static_assert(offsetof(systemData, baud_rate) == 340, "layout");
static_assert(offsetof(systemData, data_cfg) == 344, "layout");

// EEPROM placement of the record.
enum { SYSDATA_EEPROM_ADDR = 0x400, SYSDATA_SIZE = sizeof(systemData) };

extern systemData sys_data;

// Factory settings: what a new simulated board's EEPROM holds, and what a
// never-programmed (all 0xFF) EEPROM is replaced with at start-up.
extern "C" void sysdata_factory_defaults(systemData *rec);
