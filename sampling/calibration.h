// The calibration dialogue: from one bath of known pH, temperature and
// salinity, computes Eo_int_25C, Eo_ext_25C and TCOffset and, when the
// operator accepts them, makes them the settings (the caller stores them). The electrode voltages and the bath come from the keyboard or
// from the isolated converter and the CTD.
#pragma once

void ph_calib(void);
