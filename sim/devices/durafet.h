// The DuraFET's electrochemistry run backwards: the electrode potentials and
// the thermistor resistance a sensor with given reference potentials shows in
// seawater of a given pH (total scale), temperature and salinity. These are
// the firmware's pH and temperature equations (the sensor's calibration
// model) solved for their inputs, in double precision with the same
// constants, so that the firmware turns them back into the water's pH and
// temperature up to its single-precision rounding.
#pragma once

namespace durafet {

// Nernst slope at tc degrees C, V per pH unit (ln 10 truncated as the firmware has it).
double nernst_slope(double tc);

// ISFET against the internal reference, V: what calc_pHint reads as ph.
double e_int(double ph_total, double tc, double eo_int_25c);

// ISFET against the external chloride reference, V: what calc_pHext reads as
// ph on the total scale at that salinity (clamped to at least 0.001; with no
// chloride the electrode has no potential).
double e_ext(double ph_total, double tc, double salinity, double eo_ext_25c);

// Thermistor resistance, ohms, that DuraFET_temp reads as tc (its fit solved
// for the resistance; between -40 and 100 C).
double thermistor_ohms(double tc);

}  // namespace durafet
