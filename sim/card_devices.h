// The simulated SD card wired by card_devices(), for tests that steer it.
#pragma once
#include "models/sdcard_model.h"

// The card of the current setup (one per simulator process).
SdCardModel &sim_card();
