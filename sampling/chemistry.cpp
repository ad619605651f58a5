// Sensor chemistry. Every named value is a float; a "(float)(...)" is a double
// expression rounded to single, and float-only expressions are single-precision
// operations on purpose. Keep the evaluation order as written: the last printed
// digits of the recorded pH depend on it.
#include "sampling/chemistry.h"

#include <cfloat>
#include <math.h>

// Float expressions must not be evaluated in a wider format (x87).
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be single precision");

namespace {

constexpr double kR = 8.31451;         // gas constant, J/(mol K)
constexpr double kF = 96487.0;         // Faraday constant, C/mol
constexpr double kLn10 = 2.302585;     // ln 10 truncated, as the recorded data use
constexpr double kT0 = 273.15;         // degrees C to kelvin
constexpr double kEoIntSlope = -0.0011012;  // V per degree C
constexpr double kEoExtSlope = -0.0010482;  // V per degree C
constexpr double kSO4PerSalt = 0.14 / 96.062;      // total sulfate per salinity unit
constexpr double kClPerSalt = 0.99889 / 35.453;    // chloride per salinity unit
constexpr double kChlorinity = 1.80655;            // salinity per chlorinity

float kelvin(float TC) { return (float)((double)TC + kT0); }

float slope_at_kelvin(float T_K) { return (float)((((double)T_K * kR) / kF) * kLn10); }

// Eo25 + (TC - 25) * k, the temperature difference taken in single.
float ref_potential(float Eo25, float TC, double k) {
    return (float)((double)Eo25 + (double)(TC - 25.0f) * k);
}

}  // namespace

float thermistor_resistance(float V_therm) {
    return (float)(20000.0 / (3.3 / (double)V_therm - 1.0));
}

float DuraFET_temp(float V_therm, float TCOffset) {
    const float Rtherm = thermistor_resistance(V_therm);
    const float a = 340.982f + (-9.10257e-05f * Rtherm);
    const double L = log10((double)Rtherm);
    const double T = ((double)a + ((double)-95.088066f * L)) + ((double)0.9653703f * pow(L, 3.0));
    return (float)T + TCOffset;
}

float nernst_slope(float TC) { return slope_at_kelvin(kelvin(TC)); }

float Eo_int_at(float TC, float Eo_int_25C) { return ref_potential(Eo_int_25C, TC, kEoIntSlope); }

float Eo_ext_at(float TC, float Eo_ext_25C) { return ref_potential(Eo_ext_25C, TC, kEoExtSlope); }

float calc_pHint(float Eint, float TC, float Eo_int_25C) {
    const float S_T = nernst_slope(TC);
    const float Eo = Eo_int_at(TC, Eo_int_25C);
    return (Eint - Eo) / S_T;
}

PHextTerms calc_pHext_terms(float Eext, float TC, float salt, float Eo_ext_25C) {
    PHextTerms r;
    const float T_K = kelvin(TC);
    r.S_T = slope_at_kelvin(T_K);
    r.Eoext = Eo_ext_at(TC, Eo_ext_25C);

    const double T = T_K;
    const double S = salt;
    const double t = TC;
    const double lnT = log(T);

    r.Z = (float)((19.924 * S) / (1000.0 - 1.005 * S));
    const double Zd = r.Z;
    const double sqrtZ = sqrt(Zd);
    r.SO4_tot = (float)((S / kChlorinity) * kSO4PerSalt);
    r.mCl = (float)((S * kClPerSalt) / kChlorinity);

    const double t1 = (-4276.1 / T + 141.328) - 23.093 * lnT;
    const double t2 = ((double)(-13856.0f / T_K) + 324.57 - 47.986 * lnT) * sqrtZ;
    const double t3 = ((double)(35474.0f / T_K) - 771.54 + 114.723 * lnT) * Zd;
    const double t4 = (double)(2698.0f / T_K) * pow(sqrtZ, 3.0);
    const double t5 = (double)(1776.0f / T_K) * pow(Zd, 2.0);
    const double t6 = log(1.0 - 0.001005 * S);
    r.K_HSO4 = (float)exp(((((t1 + t2) + t3) - t4) + t5) + t6);

    r.DHconst = (float)((3.43e-06 * pow(t, 2.0) + 0.00067524 * t) + 0.49172143);
    r.log10gamma_HCl = (float)(2.0 * ((double)(-r.DHconst) * sqrtZ / (1.394 * sqrtZ + 1.0) +
                                      (0.08885 - 0.000111 * t) * Zd));

    const float d = r.Eoext - Eext;
    r.pHext_free = (float)(-((double)d - (double)r.S_T * (log10((double)r.mCl) +
                                                          (double)r.log10gamma_HCl)) /
                           (double)r.S_T);

    const float q = 1.0f + r.SO4_tot / r.K_HSO4;
    r.pH = (float)((double)r.pHext_free - log10((double)q));
    return r;
}

float calc_pHext(float Eext, float TC, float salt, float Eo_ext_25C) {
    return calc_pHext_terms(Eext, TC, salt, Eo_ext_25C).pH;
}

// Inverts the equations above for one bath. It follows its own evaluation
// order (full-precision ln 10, sqrt(Z) rounded to single, ...), so a round
// trip reproduces the bath pH to about 1e-6, not bit for bit.
CalibrationResult calib_compute(float pHcalpt, float Vint, float Vext, float tempC,
                                float salt, const float *meanVtherm,
                                float currentTCOffset) {
    CalibrationResult r;
    const double t = tempC;
    const double S = salt;

    const float tempK = (float)(t + kT0);
    const double T = tempK;
    const double lnT = log(T);
    const float S_T = (float)(((T * kR) / kF) * log(10.0));

    const float Vint_at_pH0 = Vint - pHcalpt * S_T;  // single multiply, then subtract
    const float dT25 = 25.0f - tempC;
    r.E0int25 = (float)((double)Vint_at_pH0 + (double)dT25 * kEoIntSlope);

    const float Z = (float)((S * 19.924) / (1000.0 - S * 1.005));
    const double Zd = Z;
    const float sqrt_Z = (float)sqrt(Zd);
    const float SO4_tot = (float)((S / kChlorinity) * kSO4PerSalt);
    const float mCl = (float)((S * kClPerSalt) / kChlorinity);

    const double t1 = (-4276.1 / T + 141.328) - 23.093 * lnT;
    const double t2 = ((double)(-13856.0f / tempK) + 324.57 - 47.986 * lnT) * (double)sqrt_Z;
    const double t3 = ((double)(35474.0f / tempK) - 771.54 + 114.723 * lnT) * Zd;
    const double t4 = (double)(2698.0f / tempK) * pow(Zd, 1.5);
    const double t5 = (double)(Z * (Z * (1776.0f / tempK)));
    const double t6 = log(1.0 - S * 0.001005);
    const float K_HSO4 = (float)exp(((((t1 + t2) + t3) - t4) + t5) + t6);

    // Bath pH from the total to the free scale.
    const float pHint_free = (float)((double)pHcalpt + log10((double)(1.0f + SO4_tot / K_HSO4)));

    const float DHconst = (float)(((t * 3.43e-06) * t + t * 0.00067524) + 0.49172143);
    const double x = (double)(-DHconst * sqrt_Z) / ((double)sqrt_Z * 1.394 + 1.0) +
                     (0.08885 - t * 0.000111) * Zd;
    const float log10gamma_HCl = (float)(x + x);

    const float mHfree = (float)pow(10.0, -(double)pHint_free);
    const float aHfree_aCl = (float)((double)(mCl * mHfree) * pow(10.0, (double)log10gamma_HCl));
    const float E0ext = (float)((double)Vext + (double)S_T * log10((double)aHfree_aCl));
    r.E0ext25 = (float)((double)E0ext + (double)dT25 * kEoExtSlope);

    // The thermistor offset needs a thermistor reading of the bath; without
    // one (manual entry) the configured offset stays.
    r.TCOffset = meanVtherm ? tempC - DuraFET_temp(*meanVtherm, 0.0f) : currentTCOffset;
    return r;
}
