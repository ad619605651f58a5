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
    systemData s = settings();
    s.pumpon_time = 0;
    s.TCOffset = 1.5f;  // written to the header only, never to the records
    s.Vint_gain = 1;
    s.Eo_int_25C = -1.3f;
    for (int i = 0; i < DATA_FIELD_COUNT; i++) s.data_cfg[i] = 1;
    settings_replace(s);

    get_sample(1);
    const auto f = fields_of_last_record(console());
    ASSERT_EQ(f.size(), 22u);
    const float temp = DuraFET_temp(1.2f, 0.0f);
    const float ph = calc_pHint(-0.92f, temp, -1.3f);
    EXPECT_NEAR(std::stod(f[6]), 1.2, 1e-6);       // G: Vtherm
    EXPECT_NEAR(std::stod(f[8]), -0.92, 1e-6);     // I: Vint Offset
    EXPECT_NEAR(std::stod(f[12]), -0.91, 1e-6);    // M: Vint
    EXPECT_NEAR(std::stod(f[20]), temp, 1e-3);     // U: pH Temp, printed with 3 decimals
    EXPECT_NEAR(std::stod(f[21]), ph, 2e-5);       // V: pH Int, 6 decimals
    EXPECT_EQ(f[7], "0.000000");                   // noise-free: no deviation
}

TEST_F(Frontend, FailedHousekeepingConversionRecordsNanInEachFieldsWidth) {
    systemData s = settings();
    s.pumpon_time = 0;
    for (int i = 0; i < DATA_FIELD_COUNT; i++) s.data_cfg[i] = 1;
    settings_replace(s);
    world("fault adc-onchip no-complete");
    get_sample(1);
    const auto f = fields_of_last_record(console());
    ASSERT_EQ(f.size(), 22u);
    EXPECT_EQ(f[2], "  nan");  // C: battery, "%5.2f"
    EXPECT_EQ(f[3], "  nan");  // D: board temperature
    EXPECT_EQ(f[4], "nan");    // E: humidity, "%3u", never a reading of 0 %
    EXPECT_EQ(f[5], "  nan");  // F: pressure
}

}  // namespace
