// The on-chip ADC housekeeping readings: conversions at their edge counts,
// the complete reading against the ADC model, and the bounded wait for a
// sequence that never completes.
#include <cmath>

#include "chip/chip.h"
#include "frontend/Adc_onchip.h"
#include "frontend_fixture.h"
#include "sampling/housekeeping.h"

namespace {

TEST(HousekeepingConversions, EdgeCounts) {
    struct FloatCase {
        const char *name;
        float (*fn)(uint32_t);
        uint32_t count;
        double want, tol;
    };
    const FloatCase floats[] = {
        {"battery 0", hk_battery_volts, 0, 0.0, 0.0},
        {"battery 4095", hk_battery_volts, 4095, 21.91, 0.005},
        {"chip temp 0", hk_chip_temp, 0, 147.5, 0.0},
        {"chip temp 4095", hk_chip_temp, 4095, -99.94, 0.005},
        {"board temp 0", hk_board_temp, 0, -67.84, 1e-5},
        {"board temp 4095", hk_board_temp, 4095, (4095 * 0.80566 - 424.0) / 6.25, 1e-4},
    };
    for (const FloatCase &c : floats) EXPECT_NEAR(c.fn(c.count), c.want, c.tol) << c.name;
    struct IntCase {
        const char *name;
        uint32_t (*fn)(uint32_t);
        uint32_t count, want;
    };
    const IntCase ints[] = {
        {"water 2596", hk_water, 2596, 100}, {"water 2621", hk_water, 2621, 100},
        {"water 2622", hk_water, 2622, 100}, {"water 4095", hk_water, 4095, 100},
        {"water 2595", hk_water, 2595, 99},  {"humidity 3284", hk_humidity, 3284, 100},
        {"humidity 3283", hk_humidity, 3283, 99}, {"humidity 4095", hk_humidity, 4095, 124},
    };
    for (const IntCase &c : ints) EXPECT_EQ(c.fn(c.count), c.want) << c.name;
    EXPECT_TRUE(std::isnan(hk_battery_volts(ADC_ONCHIP_NO_DATA)));
    EXPECT_EQ(hk_water(ADC_ONCHIP_NO_DATA), 0u);
}

class Housekeeping : public Frontend {};

TEST_F(Housekeeping, ReadingRunsTheEightStepSequenceAndSwitchesTheSupplies) {
    // Inputs at exact counts: the ADC model's input for each step's channel.
    const uint32_t counts[8] = {4095, 1374, 1149, 2622, 1000, 4095, 4095, 0};
    board_->adc.input_volts = [&](int ain) {
        int step = ain == 4 ? 0 : ain == 6 ? 1 : ain == 10 ? 2 : ain == 16 ? 3 : ain == 17 ? 4 : ain < 0 ? 7 : -1;
        return step < 0 ? 0.0 : counts[step] * 3.3 / 4096.0;
    };
    GPIOPinWrite(GPIO_PORTM_BASE, GPIO_PIN_7 | GPIO_PIN_6, 0);
    dbg_flag = 1;
    const float v = read_env_sensors();
    dbg_flag = 0;
    EXPECT_NEAR(v, 21.91, 0.005);
    for (int i = 0; i < 8; i++) EXPECT_EQ(adc_data[i], counts[i]) << i;
    EXPECT_EQ(adc_data[8], 0u);
    EXPECT_TRUE(board_->gpio('M').level(7));
    EXPECT_FALSE(board_->gpio('M').level(6));
    EXPECT_FALSE(board_->gpio('K').level(2));
    const std::string out = console();
    EXPECT_NE(out.find("iso power on\n"), std::string::npos);
    EXPECT_NE(out.find("Bat =  21.91V Pressure = 1374  Humidity =  34  Water = 100  Temperature ="),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ChipTemp = 147.5C  i=0\n\r"), std::string::npos) << out;
    EXPECT_NE(out.find("iso power off, vbat monitoring off\n"), std::string::npos);
    read_env_sensors();
    EXPECT_EQ(console(), "") << "dbg_flag 0 prints nothing";
}

TEST_F(Housekeeping, SensorWorldValuesComeBack) {
    world("set battery 5.2 noise 0");
    EXPECT_NEAR(batt_volt(), 5.2, 0.01);
    EXPECT_NEAR(hk_chip_temp(adc_data[7]), fe().sensors.value(SIG_CHIP_TEMP, 0), 1.0);
    EXPECT_NEAR(hk_board_temp(adc_data[4]), fe().sensors.value(SIG_BOARD_TEMP, 0), 0.2);
    EXPECT_NEAR(double(hk_humidity(adc_data[2])), fe().sensors.value(SIG_HUMIDITY, 0), 1.5);
}

TEST_F(Housekeeping, SequenceThatNeverCompletesGivesNaNWithinItsBound) {
    world("fault adc-onchip no-complete");
    console();
    float v = 0;
    const double took = seconds_of([&] { v = read_env_sensors(); });
    EXPECT_TRUE(std::isnan(v));
    for (int i = 0; i < 8; i++) EXPECT_EQ(adc_data[i], ADC_ONCHIP_NO_DATA);
    EXPECT_LE(took, 0.15 + 0.105);
    EXPECT_NE(console().find("Adc_onchip: sequence not complete within 100 ms\n"), std::string::npos);
    dbg_flag = 1;
    read_env_sensors();
    dbg_flag = 0;
    EXPECT_NE(console().find("Humidity = nan  Water = nan  Temperature =   nanC"), std::string::npos);
    world("fault adc-onchip no-complete off");
    EXPECT_FALSE(std::isnan(batt_volt()));
}

}  // namespace
