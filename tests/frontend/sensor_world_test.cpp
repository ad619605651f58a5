// The sensor world: its file, seeded noise and drift, and the scenario lines
// that change it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "models/sensor_world.h"
#include "scenario.h"
#include "world.h"

namespace {

TEST(SensorWorld, DefaultFileParsesAndNamesEverySignal) {
    SensorWorld w;
    std::string err;
    const std::string text = SensorWorld::default_text();
    ASSERT_TRUE(w.parse(text, &err)) << err;
    for (int i = 0; i < SIG_COUNT; i++)
        EXPECT_NE(text.find(std::string("\n") + SensorWorld::name(i) + " "), std::string::npos) << i;
}

TEST(SensorWorld, NoiseIsSeededAndDriftIsLinear) {
    SensorWorld a, b;
    std::string err;
    ASSERT_TRUE(a.parse("seed 7\nbattery 7.0 noise 0.01 drift -0.5\n", &err)) << err;
    ASSERT_TRUE(b.parse("seed 7\nbattery 7.0 noise 0.01 drift -0.5\n", &err)) << err;
    double sum = 0, sq = 0;
    const int n = 2000;
    for (int i = 0; i < n; i++) {
        const SimTime t = SimTime(i) * kMs;
        EXPECT_EQ(a.value(SIG_BATTERY, t), b.value(SIG_BATTERY, t));
        const double noise = a.value(SIG_BATTERY, t) - (7.0 - 0.5 * double(t) / 3600e9);
        sum += noise;
        sq += noise * noise;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.001);
    EXPECT_NEAR(std::sqrt(sq / n), 0.01, 0.001);
    ASSERT_TRUE(b.parse("seed 8\n", &err));
    EXPECT_NE(a.value(SIG_BATTERY, kSec), b.value(SIG_BATTERY, kSec));
    SensorWorld c;
    ASSERT_TRUE(c.parse("water 10 drift 2\n", &err));
    EXPECT_DOUBLE_EQ(c.value(SIG_WATER, 3 * 3600 * kSec), 16.0);
    c.set(SIG_WATER, 50, 3600 * kSec);
    EXPECT_DOUBLE_EQ(c.value(SIG_WATER, 2 * 3600 * kSec), 52.0);
}

TEST(SensorWorld, BadFileLinesAreReported) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nonsense 1\n", "line 1: unknown signal 'nonsense'"},
        {"\nbattery x\n", "line 2: battery: expected a number"},
        {"battery 1 noise\n", "line 1: battery: expected 'noise SD' or 'drift RATE' after the value"},
        {"seed -\n", "line 1: usage: seed N"},
    };
    for (const auto &c : cases) {
        SensorWorld w;
        std::string err;
        EXPECT_FALSE(w.parse(c.first, &err)) << c.first;
        EXPECT_EQ(err, c.second);
    }
}

TEST(SensorWorld, ScenarioLinesAreCheckedWhenParsed) {
    World world;
    struct Case {
        const char *line;
        bool ok;
    };
    const Case cases[] = {
        {"set battery 5.2", true},          {"set battery 5.2 noise 0 drift 0.1", true},
        {"fault adc-iso no-drdy", true},    {"fault ctd silent off", true},
        {"fault adc-onchip no-complete", true}, {"fault clear", true},
        {"set volcano 1", false},           {"set battery", false},
        {"fault ctd", false},               {"fault ctd sleepy", false},
    };
    for (const Case &c : cases) {
        std::vector<ScenarioLine> lines;
        std::string err;
        EXPECT_EQ(scenario_parse(world, std::string(c.line) + "\n", &lines, &err), c.ok) << c.line << ": " << err;
    }
}

}  // namespace
