// Chemistry on the host's arithmetic: the shared table of expected values,
// the calibration round trip, and what calibration does without a thermistor
// reading.
#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>
#include <string>

#include "chem_cases.h"

namespace chem_cases {
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.id; }
}  // namespace chem_cases

namespace {

using chem_cases::Case;

class ChemTable : public ::testing::TestWithParam<Case> {};

TEST_P(ChemTable, MatchesExpectedValue) {
    const Case &c = GetParam();
    const float got = chem_cases::evaluate(c);
    EXPECT_TRUE(chem_cases::matches(c, got))
        << std::setprecision(9) << c.id << ": got " << got << ", expected " << c.expected
        << " +- " << c.tol;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChemTable, ::testing::ValuesIn(chem_cases::kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.id);
                         });

TEST(ChemRoundTrip, CalibratedBathReadsBack) {
    for (float tempC : chem_cases::kRoundTripTemps) {
        for (float salt : chem_cases::kRoundTripSalts) {
            const chem_cases::Bath b = chem_cases::bath(tempC, salt);
            SCOPED_TRACE(::testing::Message() << "bath " << tempC << " C, salinity " << salt);
            const chem_cases::RoundTrip r = chem_cases::round_trip(b);
            EXPECT_NEAR(r.pHint, b.pH, chem_cases::kRoundTripTolPH);
            EXPECT_NEAR(r.pHext, b.pH, chem_cases::kRoundTripTolPH);
            EXPECT_NEAR(r.thermC, b.tempC, chem_cases::kRoundTripTolC);
        }
    }
}

TEST(ChemCalibration, WithoutThermistorReadingKeepsOffset) {
    const CalibrationResult k = calib_compute(8.0f, -0.9f, -0.85f, 25.0f, 35.0f, nullptr, 0.37f);
    EXPECT_EQ(k.TCOffset, 0.37f);
}

}  // namespace
