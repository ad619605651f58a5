// The on-chip ADC housekeeping readings: conversions at their edge counts,
// the complete reading against the ADC model, and the bounded wait for a
// sequence that never completes.
#include <cmath>

#include "chip/chip.h"
#include "frontend/adc_onchip.h"
#include "frontend_fixture.h"
#include "sampling/housekeeping.h"
#include "sampling/sample.h"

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

// Sensor-world values carried through the board's electrics, the on-chip ADC
// and the firmware's conversions, to the record (fields C to F) and the
// housekeeping printout, with every step worked out by hand:
//   value -> pin volts -> code (V / 3.3 * 4096, nearest) -> the firmware's
//   formula -> printed text.
// Battery pin = V * 0.15056014; board temperature pin = 0.424 + 0.00625 * C;
// humidity pin = % * 0.0264580; water pin = % * 0.0209150; pressure pin =
// dbar * 0.1107107; chip sensor = (147.5 - C) / 75.
TEST_F(Housekeeping, RecordedValuesWorkedOutByHand) {
    struct Row {
        const char *world[6];
        const char *record;    // the echoed record: fields C to F, console form
        const char *printout;  // read_env_sensors with dbg_flag set
    };
    const Row rows[] = {
        // battery 7.4 V: 1.114145 V, 1382.89 -> 1383; 1383 * 100 / 18687.707 = 7.4006 -> " 7.40"
        // board 15 C: 0.51775 V, 642.64 -> 643; (643 * 0.80566 - 424) / 6.25 = 15.046 -> "15.05", " 15.0"
        // humidity 35 %: 0.926030 V, 1149.40 -> 1149; 114900 / 3284 = 34.99 -> 34
        // water 0 %: 0 V -> 0 -> 0
        // pressure 10 dbar: 1.107107 V, 1374.15 -> 1374; 1374 * 0.0072772 = 9.9989 -> "10.00"
        // chip 18 C: 1.726667 V, 2143.16 -> 2143; 147.5 - 2143 * 247.5 / 4096 = 18.0096 -> " 18.0"
        {{"battery 7.4", "board_temp 15", "humidity 35", "water 0", "pressure 10", "chip_temp 18"},
         " 7.40\t15.05\t 34\t10.00\t\r\n",
         "Bat =   7.40V Pressure = 1374  Humidity =  34  Water =   0  Temperature =  15.0C ( 643)   "
         "ChipTemp =  18.0C  i=0\n\r"},
        // battery 12 V: 1.806722 V, 2242.52 -> 2243; 224300 / 18687.707 = 12.0025 -> "12.00"
        // board -2 C: 0.4115 V, 510.76 -> 511; (511 * 0.80566 - 424) / 6.25 = -1.9692 -> "-1.97", " -2.0"
        // humidity 80 %: 2.116641 V, 2627.20 -> 2627; 262700 / 3284 = 79.99 -> 79
        // water 50 %: 1.045752 V, 1298.00 -> 1298; 129800 / 2596 = 50 -> 50
        // pressure 25 dbar: 2.767768 V, 3435.39 -> 3435; 3435 * 0.0072772 = 24.9972 -> "25.00"
        // chip 40 C: 1.433333 V, 1779.07 -> 1779; 147.5 - 1779 * 247.5 / 4096 = 40.0043 -> " 40.0"
        {{"battery 12", "board_temp -2", "humidity 80", "water 50", "pressure 25", "chip_temp 40"},
         "12.00\t-1.97\t 79\t25.00\t\r\n",
         "Bat =  12.00V Pressure = 3435  Humidity =  79  Water =  50  Temperature =  -2.0C ( 511)   "
         "ChipTemp =  40.0C  i=0\n\r"},
        // battery 6.5 V: 0.978641 V, 1214.70 -> 1215; 121500 / 18687.707 = 6.5016 -> " 6.50"
        // board 24.65 C: 0.578063 V, 717.498 -> 717 (at the firmware's rounded 0.80566 mV per
        //   code it would be 717.502 -> 718, 24.71); (717 * 0.80566 - 424) / 6.25 = 24.5853 -> "24.59"
        // humidity 100 %: 2.645801 V, 3284.00 -> 3284; 328400 / 3284 = 100
        // water 100 %: 2.091504 V, 2596.00 -> 2596; 259600 >= 262196? no: 259600 / 2596 = 100
        // pressure 0 dbar: 0 V -> 0 -> " 0.00"
        // chip -2 C: 1.993333 V, 2474.15 -> 2474; 147.5 - 2474 * 247.5 / 4096 = -1.9910 -> " -2.0"
        {{"battery 6.5", "board_temp 24.65", "humidity 100", "water 100", "pressure 0", "chip_temp -2"},
         " 6.50\t24.59\t100\t 0.00\t\r\n",
         "Bat =   6.50V Pressure =    0  Humidity = 100  Water = 100  Temperature =  24.6C ( 717)   "
         "ChipTemp =  -2.0C  i=0\n\r"},
    };
    systemData s = settings();
    s.pumpon_time = 0;
    for (int i = 0; i < DATA_FIELD_COUNT; i++) s.data_cfg[i] = i >= 2 && i <= 5;  // C to F
    settings_replace(s);
    for (const Row &row : rows) {
        for (const char *setting : row.world) world(std::string("set ") + setting + " noise 0");
        get_sample(1);
        EXPECT_EQ(console(), row.record) << row.world[0];
        dbg_flag = 1;
        read_env_sensors();
        dbg_flag = 0;
        const std::string printout = console();
        EXPECT_NE(printout.find(row.printout), std::string::npos) << row.world[0] << "\n" << printout;
    }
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
    EXPECT_FALSE(read_all_adc());
    EXPECT_EQ(console(), "") << "the driver prints nothing; the reading reports";
    dbg_flag = 1;
    read_env_sensors();
    dbg_flag = 0;
    EXPECT_NE(console().find("Humidity = nan  Water = nan  Temperature =   nanC"), std::string::npos);
    world("fault adc-onchip no-complete off");
    EXPECT_FALSE(std::isnan(batt_volt()));
}

}  // namespace
