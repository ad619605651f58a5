// The sensor world: its file, seeded noise and drift, shapes in time, played
// back series, the seawater form against the firmware's own equations, and
// the scenario lines that change it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "devices/board_electrics.h"
#include "devices/durafet.h"
#include "devices/sensor_world.h"
#include "sampling/chemistry.h"
#include "scenario/scenario.h"
#include "board/world.h"
#include "program/board_devices.h"

namespace {

// Each name must follow a line break and be followed by a space, so a signal added to the list
// without a line of its own in the default text fails here.
TEST(SensorWorld, DefaultFileParsesAndNamesEverySignal) {
    SensorWorld w;
    std::string err;
    const std::string text = SensorWorld::default_text();
    ASSERT_TRUE(w.parse(text, &err)) << err;
    // The seawater quantities are documented as comments: the file keeps the volts form.
    for (int i = 0; i < SIG_COUNT; i++)
        EXPECT_NE(text.find(std::string(i >= SIG_PH ? "\n# " : "\n") + SensorWorld::name(i) + " "), std::string::npos)
            << i;
    EXPECT_FALSE(w.seawater());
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
        // Noise depends only on the seed, the signal's settings and the time asked for, so two
        // worlds with the same text agree exactly at every step.
        EXPECT_EQ(a.value(SIG_BATTERY, t), b.value(SIG_BATTERY, t));
        // Drift is given per hour and time in nanoseconds, hence the 3600e9. Removing the value
        // and its drift leaves the noise alone.
        const double noise = a.value(SIG_BATTERY, t) - (7.0 - 0.5 * double(t) / 3600e9);
        sum += noise;
        sq += noise * noise;
    }
    // The mean of 2000 samples with a deviation of 0.01 scatters by about 0.01 / sqrt(2000) =
    // 0.00022, so 0.001 leaves ample room.
    EXPECT_NEAR(sum / n, 0.0, 0.001);
    EXPECT_NEAR(std::sqrt(sq / n), 0.01, 0.001);
    ASSERT_TRUE(b.parse("seed 8\n", &err));
    EXPECT_NE(a.value(SIG_BATTERY, kSec), b.value(SIG_BATTERY, kSec));
    SensorWorld c;
    ASSERT_TRUE(c.parse("water 10 drift 2\n", &err));
    // 10 plus 2 per hour for 3 hours gives 16.
    EXPECT_DOUBLE_EQ(c.value(SIG_WATER, 3 * 3600 * kSec), 16.0);
    // Setting a plain value keeps the drift but restarts it at the time of the change: one hour
    // later the value is 50 + 2 = 52, not 50 plus two hours' drift.
    c.set(SIG_WATER, 50, 3600 * kSec);
    EXPECT_DOUBLE_EQ(c.value(SIG_WATER, 2 * 3600 * kSec), 52.0);
}

TEST(SensorWorld, BadFileLinesAreReported) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nonsense 1\n", "line 1: unknown signal 'nonsense'"},
        {"\nbattery x\n", "line 2: battery: expected a number"},
        {"battery 1 noise\n", "line 1: battery: expected 'noise SD' or 'drift RATE' after the value"},
        {"seed -\n", "line 1: usage: seed N"},
        {"battery 1 drift 2/w\n", "line 1: battery: expected 'noise SD' or 'drift RATE' after the value"},
        {"ph 8 daily\n", "line 1: ph: daily: expected an amplitude"},
        {"ph 8 cycle 0.1\n", "line 1: ph: cycle: expected an amplitude and a period (as 12.42h)"},
        {"ph 8 tide 0.1 peak 25:99\n",
         "line 1: ph: tide: 'peak' takes a time of day (HH:MM), a duration or an ISO date and time"},
        {"ph 8 step 2024-13-01 7\n", "line 1: ph: step: expected a time (ISO 8601, or +T after the start) and a value"},
        {"ph 8 swell 1\n", "line 1: ph: expected 'noise SD' (SD >= 0), 'drift RATE', 'daily AMP', 'tide AMP', "
                             "'cycle AMP PERIOD' or 'step WHEN VALUE', not 'swell'"},
        {"ph 7.9\nthermistor 1.3\n",
         "line 2: the world is given as seawater (line 1) and 'thermistor' in volts (line 2): leave out the volts of "
         "the thermistor, ain1_r0, ain1_r3, ain1_open, ain4 and the CTD's temperature and salinity"},
        {"series /no/such.csv\n", "line 1: series: cannot read /no/such.csv"},
        {"series x.csv ph\n", "line 1: series: expected SIGNAL=COLUMN, not 'ph'"},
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
    // The devices are built on the world before the verbs are taken from it, and both must outlive
    // the parsing.
    BoardDevices devices(world);
    struct Case {
        const char *line;
        bool ok;
    };
    // Lines are only parsed here, never run, so a mistake shows before a scenario starts. That
    // includes a series whose file cannot be read.
    const Case cases[] = {
        {"set battery 5.2", true},          {"set battery 5.2 noise 0 drift 0.1", true},
        {"fault adc-iso no-drdy", true},    {"fault ctd silent off", true},
        {"fault adc-onchip no-complete", true}, {"fault clear", true},
        {"set volcano 1", false},           {"set battery", false},
        {"fault ctd", false},               {"fault ctd sleepy", false},
        {"set ph 7.9 daily 0.05 peak 14:00 tide 0.01 step +2h 7.8", true},
        {"set eo_int_25c -1.4 drift -0.0002/d noise 0.00003", true},
        {"set ph 7.9 daily", false},        {"series /no/such.csv", false},
    };
    for (const Case &c : cases) {
        std::vector<ScenarioLine> lines;
        std::string err;
        EXPECT_EQ(scenario_parse(ScenarioVerbs(world, world.devices()), std::string(c.line) + "\n", &lines, &err), c.ok) << c.line << ": " << err;
    }
}

// Seconds since 1900-01-01 of an ISO time, for the expectations below.
double iso(const char *text) {
    // A failed parse returns -1, which no expected time below equals.
    double s = -1;
    EXPECT_TRUE(parse_iso_time(text, &s)) << text;
    return s;
}

TEST(SensorWorld, IsoTimesInEveryFormAFileUses) {
    EXPECT_EQ(iso("1900-01-01T00:00:00Z"), 0.0);
    EXPECT_EQ(iso("1900-01-02"), 86400.0);
    // 36524 days of 86400 s: a hundred years with 24 leap days, since 1900 was not a leap year.
    EXPECT_EQ(iso("2000-01-01T00:00:00Z"), 3155673600.0);  // the RTC's count of 2000-01-01
    // Seconds may be left out, a space may stand for the T, and a time without a zone is taken as
    // UTC.
    EXPECT_EQ(iso("2024-05-01T12:30:15.5Z"), iso("2024-05-01 12:30") + 15.5);
    // The offset is subtracted to reach UTC: 14:30 at +02:00 is 12:30, and below 10:00 at -0230 is
    // also 12:30, there without a colon in the offset.
    EXPECT_EQ(iso("2024-05-01T14:30+02:00"), iso("2024-05-01T12:30Z"));
    EXPECT_EQ(iso("2024-05-01T10:00-0230"), iso("2024-05-01T12:30:00"));
    EXPECT_EQ(iso("2024-03-01"), iso("2024-02-29") + 86400.0);
    // Months and days need two digits and must exist in that year, a T needs a time after it, and
    // an hour needs its minutes.
    for (const char *bad : {"2024-5-1", "2023-02-29", "2024-04-31", "2024-05-01T", "2024-05-01T12", "2024-05-01T12:00Q", "yesterday", ""}) {
        double s;
        EXPECT_FALSE(parse_iso_time(bad, &s)) << bad;
    }
}

TEST(SensorWorld, CyclesAndStepsFollowTheWorldClock) {
    SensorWorld w;
    const double epoch = iso("2024-05-01T00:00:00Z");
    // Turns simulated nanoseconds into seconds since 1900. Times of day and ISO dates in the
    // settings are read against this clock, which here starts at midnight, so t in hours is also
    // the time of day.
    w.clock = [epoch](SimTime t) { return epoch + double(t) / 1e9; };
    std::string err;
    ASSERT_TRUE(w.parse("temperature 12 daily 2 peak 15:00 cycle 0.5 6h peak 2024-05-01T01:00Z\n"
                        "ph 7.9 step 2024-05-01T06:00Z 7.8 step +10h 7.7 step 2024-05-01T12:00Z 7.95\n"
                        "battery 7 drift -0.24/d\n",
                        &err))
        << err;
    const SimTime h = 3600 * kSec;
    struct Case {
        SimTime t;
        double temperature, ph;
    };
    // Each cycle is a cosine that is highest at its peak time. At t = 0 the daily one is 15 h
    // before its peak and the 6 h one 1 h before, hence -15/24 and -1/6. A step holds from its
    // exact time on, so 6 h already reads 7.8. At 39 h, a day after 15 h, both cycles have come
    // round to the same phase.
    const Case cases[] = {
        {0, 12 + 2 * std::cos(2 * M_PI * -15 / 24) + 0.5 * std::cos(2 * M_PI * -1 / 6), 7.9},
        {h, 12 + 2 * std::cos(2 * M_PI * -14 / 24) + 0.5, 7.9},
        {6 * h, 12 + 2 * std::cos(2 * M_PI * -9 / 24) + 0.5 * std::cos(2 * M_PI * 5 / 6), 7.8},
        {10 * h, 12 + 2 * std::cos(2 * M_PI * -5 / 24) + 0.5 * std::cos(2 * M_PI * 9 / 6), 7.7},
        {15 * h, 12 + 2 + 0.5 * std::cos(2 * M_PI * 14 / 6), 7.95},
        {39 * h, 12 + 2 + 0.5 * std::cos(2 * M_PI * 38 / 6), 7.95},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(w.value(SIG_TEMPERATURE, c.t), c.temperature, 1e-9) << c.t / h << " h";
        EXPECT_EQ(w.value(SIG_PH, c.t), c.ph) << c.t / h << " h";
    }
    // The suffix /d makes the rate daily: 0.24 a day over 48 h takes off 0.48.
    EXPECT_NEAR(w.value(SIG_BATTERY, 48 * h), 7 - 0.48, 1e-12);
    // A scenario's step "+T" counts from its own line.
    SignalSetting setting;
    const std::string words[] = {"8.0", "step", "+1h", "8.1"};
    ASSERT_TRUE(sensor_parse_setting(words, 4, &setting, &err)) << err;
    // The setting holds "+1h" as a relative time until set() supplies the start, 20 h. The step
    // then falls at 21 h, and one nanosecond earlier the old value still holds.
    w.set(SIG_PH, setting, 20 * h);
    EXPECT_EQ(w.value(SIG_PH, 20 * h + h - 1), 8.0);
    EXPECT_EQ(w.value(SIG_PH, 21 * h), 8.1);
}

TEST(SensorWorld, SeriesPlayBackInterpolatedLinearly) {
    const std::string dir = ::testing::TempDir();
    {
        // The inner block closes the stream, so the whole file is on disk before the world reads
        // it.
        std::ofstream f(dir + "/mooring.csv");
        f << "# a mooring\ntime,ph,temperature,oxygen\n"
             "2024-05-01T00:00:00Z,7.90,12.0,250\n"
             "2024-05-01T01:00:00Z,,13.0,251\n"
             "2024-05-01T02:00:00Z,8.00,11.0,252\n";
    }
    SensorWorld w;
    // The clock starts an hour before the first row, so t = h is row 00:00 and t = 0 lies before
    // the series.
    const double epoch = iso("2024-04-30T23:00:00Z");
    w.clock = [epoch](SimTime t) { return epoch + double(t) / 1e9; };
    std::string err;
    EXPECT_FALSE(w.parse("series mooring.csv\n", &err, dir));
    EXPECT_EQ(err, "line 1: " + dir + "/mooring.csv line 2: column 'oxygen' names no signal (map it: series FILE "
                   "SIGNAL=COLUMN)");
    ASSERT_TRUE(w.parse("series mooring.csv ph=ph temperature=temperature\nph 7 noise 0\n", &err, dir)) << err;
    EXPECT_EQ(w.value(SIG_PH, 0), 7.0) << "the ph line after the series sets a constant again";
    // The later line wins, so with the order reversed the series now replaces the constant. A
    // column can also feed a signal of another name, here temperature into water.
    ASSERT_TRUE(w.parse("ph 7 noise 0\nseries mooring.csv ph=ph water=temperature\n", &err, dir)) << err;
    EXPECT_TRUE(w.seawater());
    const SimTime h = 3600 * kSec;
    struct Case {
        SimTime t;
        double ph, temperature;
    };
    // An empty cell is bridged, not read as zero: ph has no value at 01:00, so 00:30 lies a
    // quarter of the way from 7.90 to 8.00, at 7.925. Temperature has that row and gives 12.5,
    // halfway from 12 to 13. Before the first row and after the last, the nearest value holds.
    const Case cases[] = {{0, 7.90, 12.0},       {h, 7.90, 12.0},      {h + h / 2, 7.925, 12.5},
                          {2 * h, 7.95, 13.0},   {2 * h + h / 4, 7.9625, 12.5}, {3 * h, 8.0, 11.0},
                          {30 * h, 8.0, 11.0}};
    for (const Case &c : cases) {
        EXPECT_NEAR(w.value(SIG_PH, c.t), c.ph, 1e-12) << double(c.t) / h;
        EXPECT_NEAR(w.value(SIG_WATER, c.t), c.temperature, 1e-12) << double(c.t) / h;
    }
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"time,ph\n2024-05-01T00:00Z,7.9\n2024-05-01T00:00Z,7.8\n", "line 3: times must increase"},
        {"time,ph\nnoon,7.9\n", "line 2: 'noon' is not an ISO 8601 time"},
        {"time,ph\n2024-05-01,x\n", "line 2: 'x' is not a number"},
        {"time,ph\n", "line 1: column 'ph' has no values"},
        {"time\n", "line 1: expected a header: time, then one column per signal"},
    };
    for (const auto &c : bad) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is loaded.
        std::ofstream(dir + "/bad.csv") << c.first;
        SensorWorld b;
        EXPECT_FALSE(b.load_series({dir + "/bad.csv"}, "", &err));
        EXPECT_EQ(err, dir + "/bad.csv " + c.second);
    }
}

// The sensor's equations run backwards give the voltages the firmware's own
// equations turn back into the water's pH (internal and external reference)
// and temperature, over the range of the ocean.
TEST(SensorWorld, SeawaterVoltagesInvertTheFirmwaresEquations) {
    // 360 combinations of temperature, pH, salinity and reference potential.
    for (double tc : {-2.0, 0.0, 5.0, 12.5, 20.0, 25.0, 30.0, 35.0})
        for (double ph : {7.0, 7.6, 7.9, 8.05, 8.4})
            for (double salt : {20.0, 34.8, 38.0})
                for (double e0 : {-1.45, -1.40, -1.3}) {
                    // The voltage is rounded to single precision before the firmware's equation
                    // sees it. Near 1 V that is an error of up to about 6e-8 V, or roughly 1e-6 pH
                    // at 59 mV per pH unit, which is why the tolerance is 3e-6.
                    const float vint = float(durafet::e_int(ph, tc, e0));
                    // The external reference sits 0.03 V from the internal one, so mixing up the
                    // two potentials would show. Salinity enters only this equation.
                    const float vext = float(durafet::e_ext(ph, tc, salt, e0 + 0.03));
                    EXPECT_NEAR(calc_pHint(vint, float(tc), float(e0)), ph, 3e-6) << tc << " " << ph << " " << salt;
                    EXPECT_NEAR(calc_pHext(vext, float(tc), float(salt), float(e0 + 0.03)), ph, 3e-6)
                        << tc << " " << ph << " " << salt;
                }
    for (double tc = -2.0; tc <= 40.0; tc += 0.25) {
        const float v = float(elec::thermistor_pin(durafet::thermistor_ohms(tc)));
        EXPECT_NEAR(DuraFET_temp(v, 0.0f), tc, 5e-5) << tc;  // the volts in single precision
    }
    // The seawater defaults are the volts form's defaults (given to six digits).
    SensorWorld w;
    std::string err;
    // The ain5 offsets are set to zero because they are added to the ain1 readings. Without them
    // AIN1_R3 and AIN1_OPEN must be equal.
    ASSERT_TRUE(w.parse("ph 8.05\nain5_r0 0\nain5_r3 0\n", &err)) << err;
    const std::pair<int, double> volts[] = {{SIG_THERMISTOR, 1.33097}, {SIG_AIN1_R0, -0.894709},
                                            {SIG_AIN1_R3, -0.928734}, {SIG_AIN1_OPEN, -0.928734},
                                            {SIG_AIN4, -0.894709}};
    for (const auto &v : volts) EXPECT_NEAR(w.value(v.first, 0), v.second, 1e-6) << SensorWorld::name(v.first);
}

TEST(SensorWorld, SeawaterFormFollowsTheWaterAndTheSensor) {
    SensorWorld w;
    std::string err;
    ASSERT_TRUE(w.parse("ph 7.9\ntemperature 12.5\nsalinity 34.8\neo_int_25c -1.38 drift -0.0024/d\n"
                        "eo_ext_25c -1.42\nthermistor_offset 0.2\nain5_r3 0.01\nain5_r0 0\n",
                        &err))
        << err;
    ASSERT_TRUE(w.seawater());
    const SimTime day = 86400 * kSec;
    EXPECT_NEAR(w.value(SIG_AIN1_OPEN, 0), durafet::e_int(7.9, 12.5, -1.38), 1e-12);
    // The ain5_r3 offset of 0.01 V is added to the electrode's voltage here, but not to the open
    // reading above.
    EXPECT_NEAR(w.value(SIG_AIN1_R3, 0), 0.01 + durafet::e_int(7.9, 12.5, -1.38), 1e-12);
    // Two days of drift at -0.0024 a day move the potential from -1.38 to -1.3848.
    EXPECT_NEAR(w.value(SIG_AIN1_R3, 2 * day), 0.01 + durafet::e_int(7.9, 12.5, -1.3848), 1e-12);
    EXPECT_NEAR(w.value(SIG_AIN4, day), durafet::e_ext(7.9, 12.5, 34.8, -1.42), 1e-12);
    EXPECT_NEAR(w.value(SIG_AIN1_R0, day), durafet::e_ext(7.9, 12.5, 34.8, -1.42), 1e-12);
    // The thermistor reads the water plus its own offset: 12.5 + 0.2 = 12.7 degrees.
    EXPECT_NEAR(w.value(SIG_THERMISTOR, 0), elec::thermistor_pin(durafet::thermistor_ohms(12.7)), 1e-12);
    EXPECT_EQ(w.value(SIG_CTD_SALINITY, 0), 34.8);
    // A scenario's volts for an input override the water's, for that input only.
    SignalSetting fault;
    const std::string words[] = {"-0.5", "noise", "0"};
    ASSERT_TRUE(sensor_parse_setting(words, 3, &fault, &err)) << err;
    w.set(SIG_AIN1_R3, fault, day);
    // The override replaces the whole reading, so the 0.01 V offset is not added to it.
    EXPECT_EQ(w.value(SIG_AIN1_R3, 2 * day), -0.5);
    EXPECT_NEAR(w.value(SIG_AIN1_OPEN, 0), durafet::e_int(7.9, 12.5, -1.38), 1e-12);
    // Noise on a reference potential is electrode noise, in volts.
    SensorWorld noisy;
    ASSERT_TRUE(noisy.parse("eo_int_25c -1.40 noise 0.001\n", &err)) << err;
    double sq = 0;
    for (int i = 0; i < 1000; i++) {
        // Quantities the text leaves out take their defaults, pH 8.05 and 15 degrees, so
        // subtracting the voltage for those leaves only the noise.
        const double d = noisy.value(SIG_AIN1_OPEN, i * kMs) - durafet::e_int(8.05, 15, -1.40);
        sq += d * d;
    }
    // The RMS of 1000 samples scatters by about 0.001 / sqrt(2000) = 0.00002, well inside the
    // tolerance.
    EXPECT_NEAR(std::sqrt(sq / 1000), 0.001, 0.0001);
}

}  // namespace
