// The sensor world: every analog signal and instrument reading the simulated
// board's outside devices see, each a value with optional Gaussian noise and
// a linear drift in simulated time. Kept as a documented text file in the
// board directory (world.txt); scenario lines can change a signal while a
// scenario runs.
#pragma once
#include <cstdint>
#include <string>

#include "scheduler.h"

enum SensorSignal {
    SIG_BATTERY, SIG_HUMIDITY, SIG_PRESSURE, SIG_WATER, SIG_BOARD_TEMP, SIG_CHIP_TEMP,
    SIG_CONTROLLER_TEMP, SIG_ISO_BATTERY, SIG_THERMISTOR,
    SIG_AIN1_R0, SIG_AIN1_R1, SIG_AIN1_R2, SIG_AIN1_R3, SIG_AIN1_OPEN,
    SIG_AIN5_R0, SIG_AIN5_R1, SIG_AIN5_R2, SIG_AIN5_R3,
    SIG_AIN2, SIG_AIN3, SIG_AIN4, SIG_AIN7,
    SIG_CTD_TEMPERATURE, SIG_CTD_CONDUCTIVITY, SIG_CTD_SALINITY,
    SIG_COUNT
};

class SensorWorld {
public:
    SensorWorld();
    // The file a new board starts with: every signal with its default and its documentation.
    static std::string default_text();
    // Reads a world file over the defaults; false with "line N: ..." on error.
    bool parse(const std::string &text, std::string *error);
    // Signal index by name, or -1.
    static int find(const std::string &name);
    static const char *name(int id);

    // The signal's value at simulated time t: base + drift * hours since it
    // was set, plus noise that depends only on the seed, the signal and t.
    double value(int id, SimTime t) const;
    void set(int id, double value, SimTime now);
    void set_noise(int id, double sd) { sig_[id].noise = sd; }
    void set_drift(int id, double per_hour, SimTime now);
    uint64_t seed = 1;

private:
    struct Signal {
        double base, noise, drift;
        SimTime t0;
    };
    Signal sig_[SIG_COUNT];
};

// Parses "VALUE [noise SD] [drift RATE]" words from index `first`; false with a
// message when malformed.
bool sensor_parse_setting(const std::string *words, size_t count, double *value, double *noise, bool *has_noise,
                          double *drift, bool *has_drift, std::string *error);
