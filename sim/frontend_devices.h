// The sensor front ends, the sensor world and the instruments of the
// simulated board, as seen by tests: the world, the faults and the device
// models of the current boot.
#pragma once
#include <memory>
#include <string>

#include "models/ads1248_model.h"
#include "models/ctd_model.h"
#include "models/sensor_world.h"

class World;
class Board;

struct FrontendFaults {
    bool iso_no_drdy = false;      // fault adc-iso no-drdy
    bool noniso_no_drdy = false;   // fault adc-noniso no-drdy
    bool onchip_no_complete = false;  // fault adc-onchip no-complete
    bool ctd_silent = false;       // fault ctd silent
    bool ctd_no_eol = false;       // fault ctd no-eol
};

struct FrontendState {
    SensorWorld sensors;
    FrontendFaults faults;
    // Devices wired to the current boot's board (replaced at every boot).
    Board *board = nullptr;
    std::unique_ptr<Ads1248Model> iso, noniso;
    std::unique_ptr<CtdModel> ctd;
    int owners[3] = {0, 0, 0};
    uint64_t iso_conversions = 0, noniso_conversions = 0, ctd_samples = 0;  // of earlier boots
    bool alive() const;
    // Applies a fault change to the running board (the on-chip ADC keeps its own flag).
    void apply_faults();
};

// The front-end state of a World (created on first use).
FrontendState &frontend_state(World &w);
// Runs one scenario line of the sensor world ("set ...", "fault ...") now; false with a message.
bool frontend_command(World &w, const std::string &line, std::string *error);
