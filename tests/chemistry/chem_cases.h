// Expected values of the chemistry functions, shared by the host test and the
// Cortex-M4F test under QEMU so that both arithmetics meet the same numbers.
// Plain C++ only: no test framework, no I/O.
#pragma once

#include <math.h>

#include "sampling/chemistry.h"

namespace chem_cases {

// What a case evaluates. The inputs a[0..4] mean, per quantity:
enum class Q {
    Rtherm,        // thermistor_resistance(a0)
    TempC,         // DuraFET_temp(a0, a1)
    OffsetShift,   // DuraFET_temp(a0, a1) - DuraFET_temp(a0, 0)
    S_T,           // nernst_slope(a0)
    EoInt,         // Eo_int_at(a0, a1)
    EoExt,         // Eo_ext_at(a0, a1)
    PHint,         // calc_pHint(a0, a1, a2)
    PHext,         // calc_pHext(a0, a1, a2, a3), and its steps:
    Z, SO4_tot, mCl, K_HSO4, DHconst, log10gamma_HCl, PHextFree,
    PHextPerVolt,  // (calc_pHext(a3 + a0) - calc_pHext(a3)) / a0 at TC a1, salt a2, Eo_ext_25C a3
    E0int25,       // calib_compute(a0 pH, a1 Vint, a2 Vext, a3 tempC, a4 salt).E0int25
    E0ext25,       // the same, .E0ext25
};

struct Case {
    const char *id;   // unique, usable as a test name
    Q q;
    float a[5];
    double expected;  // NAN: the result must be NaN
    double tol;       // allowed |got - expected|; 0: got == (float)expected exactly
};

// Tolerances: half a unit of the last digit of a stated value; "about" values
// as loose as their digits; 0: exact.
constexpr Case kCases[] = {
    // Thermistor: resistance and temperature over the divider's working range.
    {"Rtherm_1V0", Q::Rtherm, {1.0f}, 8695.652, 5e-4},
    {"Temp_1V0", Q::TempC, {1.0f, 0.0f}, 24.6234, 5e-5},
    {"Rtherm_1V65", Q::Rtherm, {1.65f}, 20000.0, 0},
    {"Temp_1V65", Q::TempC, {1.65f, 0.0f}, 6.9937, 5e-5},
    {"Rtherm_0V5", Q::Rtherm, {0.5f}, 3571.428, 5e-4},
    {"Temp_0V5", Q::TempC, {0.5f, 0.0f}, 46.1174, 5e-5},
    {"Rtherm_2V0", Q::Rtherm, {2.0f}, 30769.23, 5e-3},
    {"Temp_2V0", Q::TempC, {2.0f, 0.0f}, -1.3108, 5e-5},
    // The offset is added to the rounded fit: only the sum's rounding remains.
    {"Temp_offset_added_last", Q::OffsetShift, {1.0f, 0.5f}, 0.5, 1e-6},
    // No range check: the divider's ends give NaN, a huge resistance, or a
    // negative one.
    {"Rtherm_0V", Q::Rtherm, {0.0f}, 0.0, 0},
    {"Temp_0V_is_nan", Q::TempC, {0.0f, 0.0f}, NAN, 0},
    {"Rtherm_3V3", Q::Rtherm, {3.3f}, 1.38e12, 5e9},
    // About -1.26e8; pinned to the bit because a fused multiply-add in the
    // linear term would change it (to -125989608).
    {"Temp_3V3", Q::TempC, {3.3f, 0.0f}, -125989600.0, 0},
    {"Temp_3V4_is_nan", Q::TempC, {3.4f, 0.0f}, NAN, 0},

    // Nernst slope and reference potentials.
    {"S_T_25C", Q::S_T, {25.0f}, 0.05915866, 5e-9},
    {"S_T_15C", Q::S_T, {15.0f}, 0.05717447, 5e-9},
    {"EoInt_25C_is_constant", Q::EoInt, {25.0f, -1.3f}, -1.3, 0},
    {"EoExt_25C_is_constant", Q::EoExt, {25.0f, -1.36f}, -1.36, 0},
    {"EoInt_15C", Q::EoInt, {15.0f, -1.3f}, -1.288988, 5e-7},

    // pH from the internal reference.
    {"pHint_25C", Q::PHint, {-0.9f, 25.0f, -1.3f}, 6.761478, 5e-7},
    {"pHint_15C", Q::PHint, {-0.9f, 15.0f, -1.3f}, 6.803526, 5e-7},

    // pH from the external reference at Eext = Eoext, 25 C, salinity 35.
    {"Z_S35", Q::Z, {-1.36f, 25.0f, 35.0f, -1.36f}, 0.7227632, 5e-8},
    {"SO4_tot_S35", Q::SO4_tot, {-1.36f, 25.0f, 35.0f, -1.36f}, 0.02823543, 5e-9},
    {"mCl_S35", Q::mCl, {-1.36f, 25.0f, 35.0f, -1.36f}, 0.5458618, 5e-8},
    {"K_HSO4_S35", Q::K_HSO4, {-1.36f, 25.0f, 35.0f, -1.36f}, 0.1003025, 5e-8},
    {"DHconst_25C", Q::DHconst, {-1.36f, 25.0f, 35.0f, -1.36f}, 0.5107462, 5e-8},
    {"log10gamma_HCl_S35", Q::log10gamma_HCl, {-1.36f, 25.0f, 35.0f, -1.36f}, -0.2730045, 5e-8},
    {"pHext_free_S35", Q::PHextFree, {-1.36f, 25.0f, 35.0f, -1.36f}, -0.5359218, 5e-8},
    {"pHext_S35", Q::PHext, {-1.36f, 25.0f, 35.0f, -1.36f}, -0.6436414, 5e-8},
    // Each volt above Eoext adds 1 / S_T = 1 / 0.05915866 pH units.
    {"pHext_per_volt", Q::PHextPerVolt, {0.1f, 25.0f, 35.0f, -1.36f}, 1.0 / 0.05915866, 1e-5},
    // Fresh water: no chloride, log10(0) is -infinity and nothing guards it.
    {"Z_S0", Q::Z, {-1.36f, 25.0f, 0.0f, -1.36f}, 0.0, 0},
    {"SO4_tot_S0", Q::SO4_tot, {-1.36f, 25.0f, 0.0f, -1.36f}, 0.0, 0},
    {"mCl_S0", Q::mCl, {-1.36f, 25.0f, 0.0f, -1.36f}, 0.0, 0},
    {"pHext_S0_is_minus_inf", Q::PHext, {-1.36f, 25.0f, 0.0f, -1.36f}, -INFINITY, 0},

    // Calibration constants from one bath.
    {"E0int25_25C_S35", Q::E0int25, {8.0f, -0.9f, -0.85f, 25.0f, 35.0f}, -1.3732693, 5e-8},
    {"E0ext25_25C_S35", Q::E0ext25, {8.0f, -0.9f, -0.85f, 25.0f, 35.0f}, -1.3613462, 5e-8},
    {"E0int25_12C_S33", Q::E0int25, {7.8f, -0.95f, -0.8f, 12.0f, 33.0f}, -1.4056334, 5e-8},
    {"E0ext25_12C_S33", Q::E0ext25, {7.8f, -0.95f, -0.8f, 12.0f, 33.0f}, -1.2900496, 5e-8},
    // Pinned to the bit: a fused multiply-subtract of Vint - pH x S_T gives
    // -1.39439547 instead.
    {"E0int25_25C_S5_unfused", Q::E0int25, {7.85f, -0.93f, -0.895f, 25.0f, 5.0f},
     -1.3943955898284912, 0},
    // A fresh-water bath has no chloride: the external constant is -infinity.
    {"E0ext25_S0_is_minus_inf", Q::E0ext25, {8.0f, -0.9f, -0.85f, 25.0f, 0.0f}, -INFINITY, 0},

    // Bit-exact results of an independent model of the equations, at inputs
    // where one step taken in the wrong precision or order changes the last
    // bit, which the stated values above are too short to notice: the
    // thermistor offset added in double, TC - 25 taken in double, sqrt(Z)
    // rounded or q kept in double in the external pH, and in the calibration a
    // single-precision step (product, quotient, the Z x Z x c order) widened.
    {"Temp_bits", Q::TempC, {2.40842533f, -0.812280834f}, -12.4342899, 0},
    {"pHint_bits", Q::PHint, {-1.19759464f, 5.97322559f, -1.44474137f}, 4.08415556, 0},
    {"pHext_bits", Q::PHext, {-1.0879432f, 0.324408203f, 25.4980564f, -1.22778094f},
     1.39969587, 0},
    {"E0ext25_bits_32C", Q::E0ext25,
     {8.45697403f, -0.96210444f, -0.912104428f, 32.4224319f, 28.0695496f}, -1.4634006, 0},
    {"E0ext25_bits_31C", Q::E0ext25,
     {8.06305027f, -0.638306439f, -0.588306427f, 30.7325249f, 8.224473f}, -1.14041817, 0},
};

inline float evaluate(const Case &c) {
    const float *a = c.a;
    switch (c.q) {
    case Q::Rtherm: return thermistor_resistance(a[0]);
    case Q::TempC: return DuraFET_temp(a[0], a[1]);
    case Q::OffsetShift: return DuraFET_temp(a[0], a[1]) - DuraFET_temp(a[0], 0.0f);
    case Q::S_T: return nernst_slope(a[0]);
    case Q::EoInt: return Eo_int_at(a[0], a[1]);
    case Q::EoExt: return Eo_ext_at(a[0], a[1]);
    case Q::PHint: return calc_pHint(a[0], a[1], a[2]);
    case Q::PHextPerVolt:
        return (calc_pHext(a[3] + a[0], a[1], a[2], a[3]) - calc_pHext(a[3], a[1], a[2], a[3])) / a[0];
    case Q::E0int25: return calib_compute(a[0], a[1], a[2], a[3], a[4], nullptr, 0.0f).E0int25;
    case Q::E0ext25: return calib_compute(a[0], a[1], a[2], a[3], a[4], nullptr, 0.0f).E0ext25;
    default: break;
    }
    const PHextTerms t = calc_pHext_terms(a[0], a[1], a[2], a[3]);
    switch (c.q) {
    case Q::Z: return t.Z;
    case Q::SO4_tot: return t.SO4_tot;
    case Q::mCl: return t.mCl;
    case Q::K_HSO4: return t.K_HSO4;
    case Q::DHconst: return t.DHconst;
    case Q::log10gamma_HCl: return t.log10gamma_HCl;
    case Q::PHextFree: return t.pHext_free;
    default: return t.pH;
    }
}

inline bool matches(const Case &c, float got) {
    if (isnan(c.expected)) return isnan(got);
    if (c.tol == 0) return got == (float)c.expected;
    return fabs((double)got - c.expected) <= c.tol;
}

// Round trip: calibrate at a bath, then the equations must give the bath pH
// back and the thermistor must read the bath temperature.
struct Bath {
    float pH, Vint, Vext, tempC, salt, Vtherm;
};
constexpr float kRoundTripTemps[] = {2.0f, 12.0f, 25.0f, 35.0f};
constexpr float kRoundTripSalts[] = {5.0f, 20.0f, 35.0f, 40.0f};
// The constants are rounded to single near 1.3 V, where one unit in the last
// place (1.2e-7 V) is worth 2e-6 pH; a few such roundings and the two ln 10
// values leave up to about 2.4e-6 pH over 0 to 40 C and salinity 1 to 40.
constexpr double kRoundTripTolPH = 3e-6;
constexpr double kRoundTripTolC = 5e-6;

inline Bath bath(float tempC, float salt) {
    // Voltages and pH spread with the temperature so the grid is not one point.
    return {7.6f + 0.01f * tempC, -0.95f + 0.004f * salt, -0.82f - 0.003f * tempC, tempC, salt,
            1.9f - 0.03f * tempC};
}

struct RoundTrip {
    float pHint, pHext, thermC;
};

inline RoundTrip round_trip(const Bath &b) {
    const CalibrationResult k =
        calib_compute(b.pH, b.Vint, b.Vext, b.tempC, b.salt, &b.Vtherm, 123.0f);
    return {calc_pHint(b.Vint, b.tempC, k.E0int25), calc_pHext(b.Vext, b.tempC, b.salt, k.E0ext25),
            DuraFET_temp(b.Vtherm, k.TCOffset)};
}

}  // namespace chem_cases
