/*
 * Computes the electrode voltages and thermistor resistance that correspond to given water
 * conditions. Both potentials add a temperature-corrected reference to a Nernst term; the external
 * one first converts pH to the free scale and allows for chloride and activity. The resistance has
 * no closed form here and is found by iteration. The functions keep no state.
 */
#include "devices/durafet.h"

#include <cmath>

namespace durafet {
namespace {

constexpr double kR = 8.31451, kF = 96487.0, kLn10 = 2.302585, kT0 = 273.15;
constexpr double kEoIntSlope = -0.0011012, kEoExtSlope = -0.0010482;  // V per degree C
constexpr double kChlorinity = 1.80655;

}  // namespace

// At 25 C this is 298.15 * 8.31451 / 96487 * 2.302585, about 0.05916 V per pH unit.
double nernst_slope(double tc) { return (tc + kT0) * kR / kF * kLn10; }

double e_int(double ph_total, double tc, double eo_int_25c) {
    return eo_int_25c + (tc - 25.0) * kEoIntSlope + nernst_slope(tc) * ph_total;
}

double e_ext(double ph_total, double tc, double salinity, double eo_ext_25c) {
    // Zero salinity would make mcl zero and its logarithm below infinite.
    const double S = salinity < 0.001 ? 0.001 : salinity;
    const double T = tc + kT0, lnT = std::log(T);
    const double Z = 19.924 * S / (1000.0 - 1.005 * S), sqrtZ = std::sqrt(Z);
    const double so4 = S / kChlorinity * (0.14 / 96.062);
    const double mcl = S * (0.99889 / 35.453) / kChlorinity;
    // Bisulfate dissociation constant, as the firmware's sum.
    const double ln_k = (-4276.1 / T + 141.328 - 23.093 * lnT) + (-13856.0 / T + 324.57 - 47.986 * lnT) * sqrtZ +
                        (35474.0 / T - 771.54 + 114.723 * lnT) * Z - 2698.0 / T * Z * sqrtZ + 1776.0 / T * Z * Z +
                        std::log(1.0 - 0.001005 * S);
    // The total scale counts the protons held by bisulfate, so the free pH is never the lower of
    // the two.
    const double ph_free = ph_total + std::log10(1.0 + so4 / std::exp(ln_k));
    const double dh = 3.43e-06 * tc * tc + 0.00067524 * tc + 0.49172143;
    const double log10_gamma_hcl = 2.0 * (-dh * sqrtZ / (1.394 * sqrtZ + 1.0) + (0.08885 - 0.000111 * tc) * Z);
    const double eo_ext = eo_ext_25c + (tc - 25.0) * kEoExtSlope;
    return eo_ext + nernst_slope(tc) * (ph_free - std::log10(mcl) - log10_gamma_hcl);
}

double thermistor_ohms(double tc) {
    // The fit T(R) = 340.982 - 9.10257e-5 R - 95.088066 L + 0.9653703 L^3,
    // L = log10 R, falls monotonically over the sensor's range: Newton's
    // method on L from 10 kohm, kept within 100 ohm to 10 Mohm.
    auto fit = [](double L) {
        const double R = std::pow(10.0, L);
        return 340.982 + -9.10257e-05 * R + -95.08806610107422 * L + 0.9653702974319458 * L * L * L;
    };
    double L = 4.0;
    for (int i = 0; i < 60; i++) {
        const double R = std::pow(10.0, L);
        // The derivative of fit with respect to L, not R, hence the ln 10 factor. For 25 C the
        // first pass has fit(4) = 21.50 and slope -50.85, so step is about 0.069 and L moves to
        // 3.931, about 8.5 kohm.
        const double slope = -9.10257e-05 * R * std::log(10.0) - 95.08806610107422 + 3.0 * 0.9653702974319458 * L * L;
        const double step = (fit(L) - tc) / slope;
        L -= step;
        if (L < 2.0) L = 2.0;
        if (L > 7.0) L = 7.0;
        if (std::fabs(step) < 1e-14) break;
    }
    return std::pow(10.0, L);
}

}  // namespace durafet
