// The recorded temperature and pH are what the equations give for the sensor
// world's voltages: temperature from the thermistor reading with no offset
// applied, pH from the internal-reference reading at the configured gain.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../frontend/frontend_fixture.h"
#include "sampling/chemistry.h"
#include "sampling/record.h"
#include "sampling/sample.h"

namespace {

std::vector<std::string> fields_of_last_record(const std::string &console) {
    const size_t start = console.rfind("\n#");
    std::string line = console.substr(start + 1);
    line = line.substr(0, line.find('\n'));
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string f;
    while (std::getline(in, f, '\t')) fields.push_back(f);
    return fields;
}

TEST_F(Frontend, RecordedTemperatureAndPhFollowTheWorldsVoltages) {
    // Noise-free world; a distinct internal-reference voltage so that taking
    // pH from the wrong reading shows.
    world("set thermistor 1.2 noise 0");
    world("set ain1_r3 -0.91 noise 0");
    world("set ain5_r3 0.01 noise 0");  // reading 5 (AIN1 - AIN5) = -0.92, reading 2 (AIN1 - AIN6) = -0.91
    world("set ain1_r0 -0.89 noise 0");
    world("set ain5_r0 0.0 noise 0");
    sys_data.pumpon_time = 0;
    sys_data.TCOffset = 1.5f;  // written to the header only, never to the records
    sys_data.Vint_gain = 1;
    sys_data.Eo_int_25C = -1.3f;
    for (int i = 0; i < DATA_FIELD_COUNT; i++) sys_data.data_cfg[i] = 1;

    get_sample(1);
    const auto f = fields_of_last_record(console());
    ASSERT_EQ(f.size(), 22u);
    const float temp = DuraFET_temp(1.2f, 0.0f);
    const float ph = calc_pHint(-0.92f, temp);
    EXPECT_NEAR(std::stod(f[6]), 1.2, 1e-6);       // G: Vtherm
    EXPECT_NEAR(std::stod(f[8]), -0.92, 1e-6);     // I: Vint Offset
    EXPECT_NEAR(std::stod(f[12]), -0.91, 1e-6);    // M: Vint
    EXPECT_NEAR(std::stod(f[20]), temp, 1e-3);     // U: pH Temp, printed with 3 decimals
    EXPECT_NEAR(std::stod(f[21]), ph, 2e-5);       // V: pH Int, 6 decimals
    EXPECT_EQ(f[7], "0.000000");                   // noise-free: no deviation
}

TEST_F(Frontend, FailedHousekeepingConversionRecordsNanInEachFieldsWidth) {
    sys_data.pumpon_time = 0;
    for (int i = 0; i < DATA_FIELD_COUNT; i++) sys_data.data_cfg[i] = 1;
    world("fault adc-onchip no-complete");
    get_sample(1);
    const auto f = fields_of_last_record(console());
    ASSERT_EQ(f.size(), 22u);
    EXPECT_EQ(f[2], "  nan");  // C: battery, "%5.2f"
    EXPECT_EQ(f[3], "  nan");  // D: board temperature
    EXPECT_EQ(f[4], "nan");    // E: humidity, "%3u", never a reading of 0 %
    EXPECT_EQ(f[5], "  nan");  // F: pressure
}

// The record line field by field, from values whose printed forms are
// exact: widths, precisions, the order of the fields, the line ends of the
// file and console forms, and fields left out.
TEST(RecordLine, FieldsInTheirFormats) {
    SampleRecord r{};
    r.sample_number = 42;
    snprintf(r.timestamp, sizeof r.timestamp, "03/15/2026 12:00:02");
    r.main_batt_volt = 12.5f;
    r.con_temp = 3.25f;
    r.uiHumidity = 57;
    r.fPressure = 101.5f;
    const float volts[] = {1.25f, 0.0625f, 0.5f, 0.25f, 0.75f, 0.125f, -0.90625f,
                           0.03125f, -0.875f, 0.015625f, 2.5f, 0.375f, 1.5f, 3.75f};
    float *fields[] = {&r.Vtherm, &r.Vtherm_std, &r.IntRef_WithOffset, &r.IntRef_WithOffset_std,
                       &r.ExtRef_WithOffset, &r.ExtRef_WithOffset_std, &r.Vint, &r.Vint_std,
                       &r.Vext_ref, &r.Vext_std, &r.CounterElectrodeVoltage, &r.CounterElectrodeVoltage_std,
                       &r.CounterElectrodeCurrent, &r.SubstrateCurrent};
    for (size_t i = 0; i < 14; i++) *fields[i] = volts[i];
    r.TC = 15.125f;
    r.pHint = 8.0625f;
    const std::string all =
        "#0000042\t03/15/2026 12:00:02\t12.50\t 3.25\t 57\t101.50\t1.250000\t0.062500\t0.500000\t"
        "0.250000\t0.750000\t0.125000\t-0.906250\t0.031250\t-0.875000\t0.015625\t2.500000\t"
        "0.375000\t1.500000\t3.750000\t15.125\t8.062500";
    struct Row {
        const char *fields;  // letters enabled
        RecordForm form;
        std::string line;
    };
    const Row rows[] = {
        {"ABCDEFGHIJKLMNOPQRSTUV", RECORD_FILE, all + "\n"},
        {"ABCDEFGHIJKLMNOPQRSTUV", RECORD_CONSOLE, all + "\r\n"},
        {"ABV", RECORD_FILE, "#0000042\t03/15/2026 12:00:02\t8.062500\n"},
        {"AU", RECORD_FILE, "#0000042\t15.125\t\n"},
        {"", RECORD_CONSOLE, "\r\n"},
    };
    for (const Row &row : rows) {
        uint8_t cfg[30] = {};
        for (const char *c = row.fields; *c; c++) cfg[*c - 'A'] = 1;
        char out[RECORD_LINE_SIZE];
        const size_t n = format_record(&r, cfg, row.form, out, sizeof out);
        EXPECT_EQ(std::string(out, n), row.line) << row.fields;
    }
}

}  // namespace
