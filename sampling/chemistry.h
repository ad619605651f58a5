// Sensor chemistry: thermistor temperature, pH from the internal and the
// external reference electrode, and the calibration constants that make those
// equations return a bath's pH.
//
// Values are single precision; the expressions between named values are
// evaluated in double and rounded back to single where the equations say so.
// The recorded data depend on that exact mix, so this code must be compiled
// without floating-point contraction (-ffp-contract=off) and without
// -ffast-math. Nothing here keeps state, reads the configuration record,
// prints or fails: the calibration constants come as arguments, and
// out-of-range inputs give whatever IEEE arithmetic gives (NaN, infinities).
#pragma once

// Thermistor divider voltage (V) to sensor temperature (degrees C), plus an
// additive correction applied after the fit.
float DuraFET_temp(float V_therm, float TCOffset);

// ISFET versus internal reference (V) at TC (degrees C) to pH, with the
// internal reference's standard potential at 25 C, Eo_int_25C (V).
float calc_pHint(float Eint, float TC, float Eo_int_25C);

// ISFET versus external chloride reference (V) at TC (degrees C) and salinity
// salt (parts per thousand) to pH on the total scale, with the external
// reference's standard potential at 25 C, Eo_ext_25C (V).
float calc_pHext(float Eext, float TC, float salt, float Eo_ext_25C);

// The steps of the equations above, exposed so that diagnostics and tests can
// show them.
float thermistor_resistance(float V_therm);  // ohms
float nernst_slope(float TC);                // V per pH unit
float Eo_int_at(float TC, float Eo_int_25C);  // internal reference potential, V
float Eo_ext_at(float TC, float Eo_ext_25C);  // external reference potential, V

struct PHextTerms {
    float S_T;             // Nernst slope, V per pH unit
    float Eoext;           // external reference potential at TC, V
    float Z;               // ionic strength
    float SO4_tot;         // total sulfate
    float mCl;             // chloride
    float K_HSO4;          // bisulfate dissociation constant
    float DHconst;         // Debye-Hueckel constant
    float log10gamma_HCl;  // log10 of the squared mean activity coefficient of HCl
    float pHext_free;      // pH on the free scale
    float pH;              // pH on the total scale (what calc_pHext returns)
};
PHextTerms calc_pHext_terms(float Eext, float TC, float salt, float Eo_ext_25C);

// Calibration constants computed from one bath.
struct CalibrationResult {
    float E0int25;   // internal reference potential at 25 degrees C, V
    float E0ext25;   // external reference potential at 25 degrees C, V
    float TCOffset;  // thermistor correction, degrees C
};

// pHcalpt: bath pH (total scale); Vint, Vext: electrode voltages (V); tempC:
// bath temperature (degrees C); salt: bath salinity (parts per thousand).
// meanVtherm: the averaged thermistor voltage, or null when none was
// measured (manual calibration): the thermistor cannot be referred to the
// bath then, so the result carries currentTCOffset unchanged.
CalibrationResult calib_compute(float pHcalpt, float Vint, float Vext, float tempC,
                                float salt, const float *meanVtherm,
                                float currentTCOffset);
