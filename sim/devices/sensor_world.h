// The sensor world: every analog signal and instrument reading the simulated
// board's outside devices see. A signal is a level (a constant, steps at
// given times, or a recorded series played back from a CSV file) plus a
// linear drift, daily, tidal or other sinusoidal cycles and Gaussian noise.
//
// The DuraFET can be given in two forms. In volts, its thermistor divider and
// electrode inputs are signals of their own (board bring-up, faults). As
// seawater, the world names the water's pH, temperature and salinity and the
// sensor's reference potentials and thermistor, and those inputs follow from
// them through the sensor's equations (models/durafet.h) and the board's
// divider. Kept as a documented text file in the board directory (world.txt);
// scenario lines can change a signal while a scenario runs.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/scheduler.h"

enum SensorSignal {
    SIG_BATTERY, SIG_HUMIDITY, SIG_PRESSURE, SIG_WATER, SIG_BOARD_TEMP, SIG_CHIP_TEMP,
    SIG_CONTROLLER_TEMP, SIG_ISO_BATTERY, SIG_THERMISTOR,
    SIG_AIN1_R0, SIG_AIN1_R1, SIG_AIN1_R2, SIG_AIN1_R3, SIG_AIN1_OPEN,
    SIG_AIN5_R0, SIG_AIN5_R1, SIG_AIN5_R2, SIG_AIN5_R3,
    SIG_AIN2, SIG_AIN3, SIG_AIN4, SIG_AIN7,
    SIG_CTD_TEMPERATURE, SIG_CTD_CONDUCTIVITY, SIG_CTD_SALINITY,
    // The seawater form: the water and the sensor.
    SIG_PH, SIG_TEMPERATURE, SIG_SALINITY, SIG_EO_INT_25C, SIG_EO_EXT_25C, SIG_THERMISTOR_OFFSET,
    SIG_COUNT
};

// A sinusoid of the world clock with its maximum at `peak` (and every period from it).
struct SignalCycle {
    double amplitude, period_s, peak_s;  // peak: world-clock seconds since 1900-01-01
};

// The level becomes `value` at a world-clock time, or at a simulated time.
struct SignalStep {
    bool simulated;  // `at_ns` (simulated time) rather than `at_s` (world clock)
    SimTime at_ns;
    double at_s, value;
};

// A signal line's words after the name: VALUE and its clauses.
struct SignalSetting {
    double value = 0;
    bool has_noise = false, has_drift = false;
    double noise = 0, drift_per_hour = 0;
    std::vector<SignalCycle> cycles;
    std::vector<SignalStep> steps;  // a simulated step time ("+T") counts from when the line takes effect
};

// One recorded signal: times (world-clock seconds) and values, interpolated linearly.
struct SignalSeries {
    std::vector<double> t, v;
    double at(double seconds) const;
};

class SensorWorld {
public:
    SensorWorld();
    // The file a new board starts with: every signal with its default and its documentation.
    static std::string default_text();
    // Reads a world file over the defaults; false with "line N: ..." on error.
    // Series files named without a leading '/' are found in `dir` (if not empty).
    bool parse(const std::string &text, std::string *error, const std::string &dir = "");
    // Signal index by name, or -1.
    static int find(const std::string &name);
    static const char *name(int id);

    // The signal's value at simulated time t (what the devices read).
    double value(int id, SimTime t) const;
    // Changes a signal from simulated time `now` on, as a scenario's `set`
    // line: the value, and noise, drift and shape where the line gives them.
    void set(int id, const SignalSetting &setting, SimTime now);
    void set(int id, double value, SimTime now);
    void set_noise(int id, double sd) { sig_[id].noise = sd; }
    void set_drift(int id, double per_hour, SimTime now);
    // Plays the columns of a CSV file back (`series FILE [SIGNAL=COLUMN]...`
    // words after "series"); false with a message.
    bool load_series(const std::vector<std::string> &words, const std::string &dir, std::string *error);
    // True when the DuraFET follows the seawater.
    bool seawater() const { return sea_; }

    uint64_t seed = 1;
    // World-clock seconds since 1900-01-01 00:00 UTC at simulated time t (the
    // board's RTC); unset, simulated time 0 is the epoch.
    std::function<double(SimTime)> clock;

private:
    struct Signal {
        double base, noise, drift;  // drift per hour from t0
        SimTime t0;
        std::vector<SignalCycle> cycles;
        std::vector<SignalStep> steps;
        std::shared_ptr<const SignalSeries> series;
    };
    double level(int id, SimTime t) const;
    double from_sea(int id, SimTime t) const;
    double seconds(SimTime t) const { return clock ? clock(t) : double(t) / 1e9; }
    // Marks a signal as given: a seawater quantity switches the DuraFET to
    // that form; a volts input of it overrides the computed value.
    void given(int id);
    Signal sig_[SIG_COUNT];
    bool sea_ = false;
    bool overridden_[SIG_COUNT] = {};
};

// Parses "VALUE [noise SD] [drift RATE[/h|/d]] [daily AMP [peak T]] [tide AMP
// [peak T]] [cycle AMP PERIOD [peak T]] [step WHEN VALUE]..." words; false
// with a message when malformed.
bool sensor_parse_setting(const std::string *words, size_t count, SignalSetting *setting, std::string *error);

// ISO 8601 date and time ("2024-05-01T12:00:00Z", "2024-05-01 12:00", with
// fractions of a second and a +HH:MM or -HH:MM offset, or a date alone) to
// seconds since 1900-01-01 00:00 UTC; a time without a zone is UTC.
bool parse_iso_time(const std::string &text, double *seconds);
