// The isolated and non-isolated ADS1248 drivers against the converter models:
// bytes on the bus, route codes, gain and rate codes, the averaging
// arithmetic, the electrode routes of the sensor world, and the bounded
// data-ready waits; the drivers print nothing, and the readings taken
// through sampling/readings report what they met.
#include <cmath>
#include <vector>

#include "frontend/ads1248_iso.h"
#include "frontend/ads1248_noniso.h"
#include "frontend_fixture.h"
#include "devices/adg1609_model.h"
#include "sampling/housekeeping.h"
#include "sampling/readings.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Volts for one count at gain 1: the largest 24-bit code, 8388607, stands for 2.048 V, so a count
// is about 0.244 uV.
const double K = 2.048 / 8388607.0;

// Runs each test on a started board with the isolated converter opened. The driver is closed
// before the base teardown, while the board it talks to still exists.
class Iso : public Frontend {
protected:
    void SetUp() override {
        Frontend::SetUp();
        openADS1248_iso();
        // Opening puts its own traffic on the bus; dropping it lets the tests index and count
        // frames from their first driver call.
        iso().frames.clear();
    }
    void TearDown() override {
        closeADS1248_iso();
        Frontend::TearDown();
    }
};

TEST_F(Iso, RouteCodesOnTheBusSelectTheMultiplexerPair) {
    struct Case {
        uint32_t chan;
        uint8_t gpiodat;
        int route;
        bool known;
    };
    // Channel 7 has no route of its own: the call returns false but still writes 0x04, which
    // leaves route 3 connected.
    const Case cases[] = {{0, 0x07, 0, true}, {1, 0x02, 1, true}, {2, 0x01, 2, true},
                          {3, 0x04, 3, true}, {7, 0x04, 3, false}};
    // One write starting at register 0x0C covers three registers (the second byte is the count
    // less one): 0x07 makes three pins GPIO, then direction and data are zero. With all levels low
    // the multiplexer connects no route, so one has to be selected before an electrode is read.
    ADS1248_gpio_init();
    EXPECT_EQ(iso().frames.back(), (Bytes{0x4C, 0x02, 0x07, 0x00, 0x00}));
    EXPECT_EQ(adg1609_route(iso().gpio_levels()), -1) << "0x00 is no route";
    for (const Case &c : cases) {
        EXPECT_EQ(ADS1248_gpio_ADG1609_mux(c.chan), c.known) << c.chan;
        EXPECT_EQ(iso().frames.back(), (Bytes{0x4E, 0x00, c.gpiodat})) << c.chan;
        EXPECT_EQ(iso().reg(Ads1248Model::GPIODAT), c.gpiodat);
        EXPECT_EQ(adg1609_route(iso().gpio_levels()), c.route);
    }
    EXPECT_EQ(console(), "") << "the driver prints nothing";
    // This call rewrites the whole GPIODAT register, not one bit, so it also replaces whatever
    // route was selected: 0x04 is the same code as route 3, and 0x00 is no route.
    ADS1248_gpio2(1);
    EXPECT_EQ(iso().frames.back(), (Bytes{0x4E, 0x00, 0x04}));
    ADS1248_gpio2(0);
    EXPECT_EQ(iso().frames.back(), (Bytes{0x4E, 0x00, 0x00}));
}

TEST_F(Iso, ReadingWritesItsRegistersThenClocksOutEachResult) {
    // The write starts at register 0 and covers four registers. MUX0 holds the input pair, 1 * 8 +
    // 6 = 0x0E, and the last byte holds gain and rate, 0x22 for gain 4 at 20 sps. Each of the two
    // trials then clocks out three bytes while sending 0xFF.
    pollADS1248_iso(1, 6, 2, 4, 20);
    ASSERT_EQ(iso().frames.size(), 3u);
    EXPECT_EQ(iso().frames[0], (Bytes{0x40, 0x03, 0x0E, 0x00, 0x30, 0x22}));
    EXPECT_EQ(iso().frames[1], (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(iso().frames[2], (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(iso().reg(Ads1248Model::MUX0), 0x0E);
    EXPECT_EQ(iso().reg(Ads1248Model::MUX1), 0x30);
    EXPECT_EQ(iso().gain(), 4);
    EXPECT_EQ(iso().rate_sps(), 20);
}

TEST_F(Iso, GainAndRateCodesWithTheirStatus) {
    const uint8_t gain_unknown = CONVERTER_GAIN_UNKNOWN, rate_unknown = CONVERTER_RATE_UNKNOWN;
    struct Case {
        int gain, sps;
        unsigned code;
        uint8_t status;
    };
    // The high digit is the power of two of the gain and the low digit is the position of the
    // rate, so gain 128 at 640 sps gives 0x77. An unknown gain falls back to code 0, gain 1, and
    // an unknown rate to code 0, 5 sps. Each fallback leaves the other digit alone: gain 2 at 15
    // sps still gives 0x10.
    const Case cases[] = {
        {1, 5, 0x00, 0},     {2, 10, 0x11, 0},   {4, 20, 0x22, 0},    {8, 40, 0x33, 0},
        {16, 80, 0x44, 0},   {32, 160, 0x55, 0}, {64, 320, 0x66, 0},  {128, 640, 0x77, 0},
        {1, 1000, 0x08, 0},  {1, 2000, 0x09, 0}, {3, 20, 0x02, gain_unknown}, {2, 15, 0x10, rate_unknown},
        {0, 0, 0x00, uint8_t(gain_unknown | rate_unknown)},
    };
    for (const Case &c : cases) {
        // Starting from a flag this function does not set shows that it adds its flags to the
        // status instead of assigning it.
        uint8_t status = CONVERTER_NO_DATA;  // flags already there stay
        EXPECT_EQ(ADS1248_gain_sps(c.gain, c.sps, &status), c.code) << c.gain << " " << c.sps;
        EXPECT_EQ(status, CONVERTER_NO_DATA | c.status) << c.gain << " " << c.sps;
    }
    EXPECT_EQ(console(), "") << "the driver prints nothing";
}

// Feeds fixed codes through the averaging. The mean is formed in integers: 3 and -4 sum to -1, and
// -1 / 2 gives 0; 7 and 8 at gain 4 sum to 15, which the two divisions reduce to 1 count. The
// deviation is taken about that truncated mean and divided by the number of trials, so the first
// pair gives sqrt((9 + 16) / 2) = sqrt(12.5) counts.
TEST_F(Iso, MeanIsTruncatedAndDeviationIsThePopulationOne) {
    struct Case {
        const char *name;
        std::vector<int32_t> codes;
        int trials, gain;
        double mean, sd;
    };
    // 120 is the largest number of trials that is not cut. The codes cancel to a zero mean, and
    // each lies 1000 counts from it, so the deviation is exactly 1000 counts.
    std::vector<int32_t> alternating;
    for (int i = 0; i < 120; i++) alternating.push_back(i % 2 ? -1000 : 1000);
    const float Kf = ADS1248_VOLTS_PER_COUNT;
    const Case cases[] = {
        {"no trials", {}, 0, 1, 0.0, 0.0},
        {"one", {12345}, 1, 1, Kf * 12345.0f, 0.0},
        {"two truncate toward zero", {3, -4}, 2, 1, 0.0, std::sqrt(12.5) * Kf},
        {"both divisions truncate", {7, 8}, 2, 4, Kf, std::sqrt(((7 / 4.0 - 1) * (7 / 4.0 - 1) + 1) / 2) * Kf},
        {"most negative", {-8388608}, 1, 1, -2.048 * 8388608.0 / 8388607.0, 0.0},
        {"most positive", {8388607}, 1, 1, 2.048, 0.0},
        {"120 alternating", alternating, 120, 1, 0.0, 1000 * Kf},
    };
    for (const Case &c : cases) {
        iso().scripted.assign(c.codes.begin(), c.codes.end());
        iso().frames.clear();
        const ConverterReading r = pollADS1248_iso(1, 6, c.trials, c.gain, 1000);
        EXPECT_NEAR(r.value, c.mean, 1e-7 * std::fabs(c.mean) + 1e-12) << c.name;
        EXPECT_NEAR(r.deviation, c.sd, 1e-5 * c.sd + 1e-12) << c.name;
        EXPECT_EQ(r.status, CONVERTER_OK) << c.name;
        // One frame writes the registers and one more fetches each result, so zero trials still
        // costs the register write.
        EXPECT_EQ(iso().frames.size(), size_t(c.trials) + 1) << c.name;
    }
}

TEST_F(Iso, MoreThan120TrialsAreCutTo120) {
    // The clipped flag stands alone in the status: the reading itself went through, only with
    // fewer trials than asked for.
    EXPECT_EQ(pollADS1248_iso(0, 6, 121, 1, 2000).status, CONVERTER_TRIALS_CLIPPED);
    EXPECT_EQ(iso().frames.size(), 121u);  // the register write and 120 results
}

TEST_F(Iso, EachRouteConnectsItsElectrodeSignals) {
    ADS1248_gpio_init();
    const SensorWorld &s = fe().sensors;
    struct Case {
        int route;
        int ain1, ain5;
    };
    const Case cases[] = {{0, SIG_AIN1_R0, SIG_AIN5_R0}, {1, SIG_AIN1_R1, SIG_AIN5_R1},
                          {2, SIG_AIN1_R2, SIG_AIN5_R2}, {3, SIG_AIN1_R3, SIG_AIN5_R3}};
    for (const Case &c : cases) {
        // The converter inputs are the same for all four routes, so the signal they carry depends
        // on the route selected beforehand. Pair 1, 6 gives the AIN1 signal by itself and pair 1,
        // 5 gives it less the AIN5 signal.
        ADS1248_gpio_ADG1609_mux(uint32_t(c.route));
        const double want1 = s.value(c.ain1, 0), want5 = s.value(c.ain5, 0);
        const ConverterReading r = pollADS1248_iso(1, 6, 10, 1, 20);
        EXPECT_NEAR(r.value, want1, 1e-3) << c.route;
        EXPECT_GT(r.deviation, 0.0f) << "noise gives a deviation";
        EXPECT_NEAR(pollADS1248_iso(1, 5, 10, 1, 20).value, want1 - want5, 1e-3) << c.route;
    }
    // No route: AIN5 carries the isolated battery through its 11:1 divider.
    ADS1248_gpio_init();
    EXPECT_NEAR(batt_volt_iso(), s.value(SIG_ISO_BATTERY, 0), 0.01);
}

TEST_F(Iso, GainAmplifiesAndFullScaleClips) {
    world("set ain1_r3 0.1 noise 0");
    world("set ain5_r3 0 noise 0");
    ADS1248_gpio_init();
    ADS1248_gpio_ADG1609_mux(3);
    // Full scale shrinks with the gain: 2.048 / 16 = 0.128 V still holds 0.1 V, while 2.048 / 32 =
    // 0.064 V does not, so the next reading stops at 0.064 V. The value returned is already
    // divided by the gain.
    EXPECT_NEAR(pollADS1248_iso(1, 5, 1, 16, 20).value, 0.1, 1e-6);
    EXPECT_NEAR(pollADS1248_iso(1, 5, 1, 32, 20).value, 2.048 / 32, 1e-6) << "clipped at full scale";
    world("set ain1_r3 -3 noise 0");
    // The negative end reaches one count further than the positive one, to code -8388608, hence
    // the ratio just above 1.
    EXPECT_NEAR(pollADS1248_iso(1, 5, 1, 1, 20).value, -2.048 * 8388608.0 / 8388607.0, 1e-6);
}

// A missing data-ready must end the whole reading, not just one trial. With 120 trials requested,
// waiting out the bound for each would take about two minutes; the limits on the elapsed time
// allow for one wait of about a second. Value and deviation both become NaN, so a failed reading
// cannot pass for 0 V.
TEST_F(Iso, ConverterThatNeverAnswersEndsTheReadingWithinItsBound) {
    struct Case {
        const char *name;
        const char *fault;
        unsigned flag;
    };
    const Case cases[] = {{"no data ready", "fault adc-iso no-drdy", 1}, {"no supply", "fault clear", 0}};
    for (const Case &c : cases) {
        world(c.fault);
        closeADS1248_iso();
        // The flag is changed between close and open so that the converter is opened under the new
        // setting. In the second row no fault is active, and the flag of 0 alone causes the
        // failure.
        iso_flag = c.flag;
        openADS1248_iso();
        ConverterReading r{};
        const double took = seconds_of([&] { r = pollADS1248_iso(0, 6, 120, 1, 5); });
        EXPECT_TRUE(std::isnan(r.value)) << c.name;
        EXPECT_TRUE(std::isnan(r.deviation)) << c.name;
        EXPECT_EQ(r.status, CONVERTER_NO_DATA) << c.name;
        EXPECT_LE(took, 1.05) << c.name;
        EXPECT_GE(took, 0.98) << c.name;
    }
    // Removes both causes and opens again, showing that a failed reading leaves nothing behind
    // that blocks the next one.
    world("fault clear");
    closeADS1248_iso();
    iso_flag = 1;
    openADS1248_iso();
    EXPECT_EQ(pollADS1248_iso(0, 6, 1, 1, 20).status, CONVERTER_OK) << "fault cleared";
    EXPECT_EQ(console(), "") << "the driver prints nothing";
}

// A reading taken through sampling/readings: what the driver met is printed
// in the operator's texts, in the driver's order, and the deviation is kept in
// the record's AD24_std, which the stored record carries.
TEST_F(Iso, ReadingsReportWhatTheDriverMetAndKeepTheDeviation) {
    const std::string clipped =
        "MAX TRIALS is 120 in ADS1248_iso, more trials (avg) than 120 was requested, edit pollADS1248_iso() and "
        "recompile\n";
    const std::string gain = "\n\nUnrecognized PGA gain. Setting to 1.";
    const std::string rate = "\n\nUnrecognized data rate. Setting to 5 sps.";
    const std::string no_data = "ADS1248_iso: no data ready within 1000 ms, reading is NaN\n";
    struct Case {
        const char *name;
        const char *fault;
        int trials, gain, sps;
        std::string out;
    };
    // Each row sets its own fault state, so none depends on the row before. The row with
    // everything at once fixes the order of the messages: clipped trials, gain, rate, then missing
    // data.
    const Case cases[] = {
        {"clean", "fault clear", 4, 1, 2000, ""},
        {"too many trials", "fault clear", 121, 1, 2000, clipped},
        {"unknown gain and rate", "fault clear", 2, 3, 15, gain + rate},
        {"everything at once", "fault adc-iso no-drdy", 121, 0, 0, clipped + gain + rate + no_data},
        {"no data", "fault adc-iso no-drdy", 1, 1, 20, no_data},
    };
    for (const Case &c : cases) {
        world(c.fault);
        (void)iso_reading({0, 6}, c.trials, c.gain, c.sps);
        // Fetching the console text also empties it, so each comparison sees only the output of
        // its own reading.
        EXPECT_EQ(console(), c.out) << c.name;
    }
    world("fault clear");
    iso_select_route(3);
    EXPECT_EQ(console(), "");
    // Route 4 is the first number past the valid range. The driver only returns false for it; the
    // text comes from this wrapper.
    iso_select_route(4);
    EXPECT_EQ(console(), "Mux channels are 0 to 3 in ADS1248_iso, error in arg for ADS1248_gpio_ADG1609_mux\n");
}

// The same arrangement for the non-isolated converter, except that the frames sent while opening
// are kept; tests that look at the bus clear them first.
class NonIso : public Frontend {
protected:
    void SetUp() override {
        Frontend::SetUp();
        openADS1248_noniso();
    }
    void TearDown() override {
        closeADS1248_noniso();
        Frontend::TearDown();
    }
};

TEST_F(NonIso, OpeningStopsContinuousReadAndSetsGainRateAndReference) {
    // The fixture has already opened the converter, so it is closed and the frames dropped to
    // capture one complete opening from its first byte.
    closeADS1248_noniso();
    noniso().frames.clear();
    EXPECT_EQ(openADS1248_noniso(), CONVERTER_OK);
    ASSERT_GE(noniso().frames.size(), 3u);
    // 0x16 stops continuous reading, so results must be asked for. The next two frames each write
    // one register: 0x00 to SYS0 for gain 1 at 5 sps, and 0x30 to MUX1 for the internal reference.
    // The closing 0xFF is a no-operation byte.
    EXPECT_EQ(noniso().frames[0], (Bytes{0x16}));
    EXPECT_EQ(noniso().frames[1], (Bytes{0x43, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(noniso().frames[2], (Bytes{0x42, 0x00, 0x30, 0xFF}));
    EXPECT_FALSE(noniso().continuous_read());
    noniso().frames.clear();
    pollADS1248_noniso(3, 7, 1);
    ASSERT_EQ(noniso().frames.size(), 2u);
    // Inputs 3 and 7 give 3 * 8 + 7 = 0x1F. The result is then requested with the read command
    // 0x12, which the isolated driver does not send.
    EXPECT_EQ(noniso().frames[0], (Bytes{0x40, 0x00, 0x1F, 0xFF}));
    EXPECT_EQ(noniso().frames[1], (Bytes{0x12, 0xFF, 0xFF, 0xFF}));
}

TEST_F(NonIso, PressureAndControllerTemperatureAtKnownVoltages) {
    struct Case {
        const char *set;
        float (*read)(void);
        double want, tol;
    };
    // One count is 0.24 uV: 1.3e-5 dbar and 1.6e-5 degrees C.
    const Case cases[] = {
        {"set pressure 0 noise 0", pressure, 0.0, 5e-5},               // 0.15625 V
        {"set pressure -8.620689655 noise 0", pressure, -8.6207, 1e-4},  // 0 V
        {"set controller_temp 0 noise 0", controller_temp, 0.0, 5e-5},   // 0.48 V
        {"set controller_temp 10 noise 0", controller_temp, 10.0, 5e-5},  // 0.636 V
    };
    // The voltages beside the rows follow from a straight line for each sensor: the temperature
    // input is 0.48 V at 0 degrees and rises 0.0156 V per degree, so 10 degrees gives 0.636 V. The
    // tolerance of 5e-5 amounts to three or four counts.
    for (const Case &c : cases) {
        world(c.set);
        EXPECT_NEAR(c.read(), c.want, c.tol) << c.set;
    }
}

TEST_F(NonIso, ResultsAreSignedAndZeroTrialsReadNothing) {
    // This code has only the top bit of its 24 set, so it comes back negative only if the sign is
    // extended into the wider integer.
    noniso().scripted = {-8388608};
    EXPECT_EQ(ADS1248GetValue_noniso(), -8388608L);
    noniso().scripted = {8388607, 8388606};
    EXPECT_NEAR(pollADS1248_noniso(2, 7, 2).value, K * 8388606, 1e-6) << "integer mean truncates";
    noniso().frames.clear();
    // With no trials there is nothing to divide by, and the result is 0, not NaN: NaN is kept for
    // a converter that did not answer.
    EXPECT_EQ(pollADS1248_noniso(2, 7, 0).value, 0.0f);
    EXPECT_EQ(noniso().frames.size(), 1u) << "only the channel change";
}

TEST_F(NonIso, ConverterWithoutPowerOrDataReadyGivesNaNWithinItsBound) {
    world("fault adc-noniso no-drdy");
    ConverterReading r{};
    double took = seconds_of([&] { r = pollADS1248_noniso(3, 7, 1); });
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_EQ(r.status, CONVERTER_NO_DATA);
    EXPECT_LE(took, 1.05);
    // A raw count is an integer and cannot be NaN, so the single read signals a missing result
    // with a reserved value that callers must check for.
    EXPECT_EQ(ADS1248GetValue_noniso(), ADS1248_NONISO_NO_DATA);
    EXPECT_EQ(console(), "") << "the driver prints nothing";
    float p = 0;
    took = seconds_of([&] { p = pressure(); });
    EXPECT_TRUE(std::isnan(p));
    EXPECT_LE(took, 1.05);
    EXPECT_EQ(console(), "ADS1248_noniso: no data ready within 1000 ms\n") << "the reading reports it";
    // The fault is cleared before the power goes off, so the second failure comes from the missing
    // supply alone.
    world("fault clear");
    power_ADS1248_noniso_off();
    took = seconds_of([&] { p = controller_temp(); });
    EXPECT_TRUE(std::isnan(p));
    EXPECT_LE(took, 1.05);
    EXPECT_EQ(console(), "ADS1248_noniso: no data ready within 1000 ms\n");
    closeADS1248_noniso();
    world("fault adc-noniso no-drdy");
    // Opening also waits for data ready, so it can fail by itself. The driver returns that only as
    // a status; the message appears once the opening goes through noniso_open.
    EXPECT_EQ(openADS1248_noniso(), CONVERTER_NO_DATA);
    EXPECT_EQ(console(), "");
    noniso_open();
    EXPECT_EQ(console(), "ADS1248_noniso: no data ready within 1000 ms\n") << "opening reports it";
}

}  // namespace
