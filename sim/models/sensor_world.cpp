/*
 * Computes what each simulated sensor reads at a given simulated time, and converts the settings
 * behind it from and to text. A signal is a base value, a noise level, a drift rate and the time
 * its drift counts from. The constructor fills these from one table of defaults, parse replaces
 * them line by line, and the setters change them during a run. value derives a reading from them
 * and the seed without storing anything, so the order of calls does not affect the noise. The
 * table's row order ties names, signal numbers and stored settings together.
 */
#include "models/sensor_world.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// One row of kDefaults. Rows must stand in the order of enum SensorSignal, because a signal's
// number is used directly as the row index. drift is per hour; doc ends up as the trailing comment
// in default_text.
struct SignalDefault {
    const char *name;
    double value, noise, drift;
    const char *doc;
};

// Defaults: a unit in 15 degree C seawater of salinity 35 and pH 8.05 (with
// the factory E0 of -1.40 V), 10 dbar down, on a fresh 7.4 V battery.
const SignalDefault kDefaults[SIG_COUNT] = {
    {"battery", 7.40, 0.005, 0.0, "main battery, V (on-chip AIN4 through the divider, while PM6 is on)"},
    {"humidity", 35.0, 0.3, 0.0, "housing humidity, % (on-chip AIN10, while PM7 is on)"},
    {"pressure", 10.0, 0.02, 0.0, "pressure, dbar (on-chip AIN6 while PM7 is on; non-isolated AIN3 against AIN7)"},
    {"water", 0.0, 0.0, 0.0, "water sensor, % wet (on-chip AIN16, while PM7 is on)"},
    {"board_temp", 15.0, 0.05, 0.0, "board temperature sensor, degrees C (on-chip AIN17, while PM7 is on)"},
    {"chip_temp", 18.0, 0.2, 0.0, "processor temperature, degrees C (on-chip temperature sensor)"},
    {"controller_temp", 15.0, 0.05, 0.0, "controller temperature, degrees C (non-isolated AIN2 against AIN7)"},
    {"iso_battery", 7.20, 0.003, 0.0, "isolated battery, V (isolated AIN5 through an 11:1 divider when no route is selected)"},
    {"thermistor", 1.33097, 0.00002, 0.0, "DuraFET thermistor divider, V (isolated AIN0; 1.33097 V is 15 degrees C)"},
    {"ain1_r0", -0.894709, 0.00003, 0.0, "isolated AIN1 on route 0, \"Ext Ref\", V"},
    {"ain1_r1", -0.250, 0.0001, 0.0, "isolated AIN1 on route 1, \"Counter Electrode\", V"},
    {"ain1_r2", 0.0025, 0.00002, 0.0, "isolated AIN1 on route 2, \"Substrate\" (current sense), V"},
    {"ain1_r3", -0.928734, 0.00003, 0.0, "isolated AIN1 on route 3, \"Int Ref\", V"},
    {"ain1_open", -0.928734, 0.00003, 0.0, "isolated AIN1 with no route selected, V"},
    {"ain5_r0", 0.0, 0.00001, 0.0, "isolated AIN5 on route 0 (offset node), V"},
    {"ain5_r1", -0.2475, 0.0001, 0.0, "isolated AIN5 on route 1 (counter electrode current sense), V"},
    {"ain5_r2", 0.150, 0.00005, 0.0, "isolated AIN5 on route 2 (substrate voltage), V"},
    {"ain5_r3", 0.0, 0.00001, 0.0, "isolated AIN5 on route 3 (offset node), V"},
    {"ain2", 0.0, 0.00001, 0.0, "isolated AIN2 (Ik-), V"},
    {"ain3", 0.0004, 0.00001, 0.0, "isolated AIN3 (Ik+), V"},
    {"ain4", -0.894709, 0.00003, 0.0, "isolated AIN4 (auxiliary reference), V"},
    {"ain7", 0.0, 0.00001, 0.0, "isolated AIN7 (Ib+), V"},
    {"ctd_temperature", 15.0, 0.0005, 0.0, "CTD temperature, degrees C"},
    {"ctd_conductivity", 4.2914, 0.00005, 0.0, "CTD conductivity, S/m"},
    {"ctd_salinity", 35.0, 0.0005, 0.0, "CTD salinity, PSU"},
};

// The SplitMix64 mixing step: neighbouring inputs, such as successive times, give unrelated
// outputs. The unsigned arithmetic is meant to wrap.
uint64_t splitmix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Standard normal deviate from a hash of (seed, signal, time).
double gauss(uint64_t seed, int id, SimTime t) {
    // Time, signal and seed are hashed in stages, so that signals read at the same moment get
    // unrelated noise. The Box-Muller formula below then turns two uniform numbers into one normal
    // deviate.
    const uint64_t h1 = splitmix(seed ^ splitmix(uint64_t(id) * 0x100000001B3ull ^ splitmix(t)));
    const uint64_t h2 = splitmix(h1);
    // The shift keeps 53 bits, as many as a double holds exactly. Adding 1 keeps u1 above 0, where
    // the logarithm would be infinite; the smallest u1, 2^-53, limits the deviate to about 8.6
    // either way.
    const double u1 = (double(h1 >> 11) + 1.0) / 9007199254740993.0;  // (0, 1]
    const double u2 = double(h2 >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

// Accepts a word only if strtod uses all of it: "12x" and an empty string fail. The isfinite test
// refuses "inf", "nan" and overflows such as "1e999". *out is written even when the result is
// false.
bool number(const std::string &s, double *out) {
    char *end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == 0 && std::isfinite(*out);
}

}  // namespace

SensorWorld::SensorWorld() {
    for (int i = 0; i < SIG_COUNT; i++) sig_[i] = {kDefaults[i].value, kDefaults[i].noise, kDefaults[i].drift, 0};
}

// Names match exactly, including case. Check for -1 before using the result: name, value and the
// setters index their arrays without a range test.
int SensorWorld::find(const std::string &name) {
    for (int i = 0; i < SIG_COUNT; i++)
        if (name == kDefaults[i].name) return i;
    return -1;
}

const char *SensorWorld::name(int id) { return kDefaults[id].name; }

double SensorWorld::value(int id, SimTime t) const {
    const Signal &s = sig_[id];
    double v = s.base;
    // SimTime counts nanoseconds, 3600e9 to the hour: a drift of 0.5 adds 0.25 after 30 minutes.
    // Times up to t0 read the plain base.
    if (s.drift != 0.0 && t > s.t0) v += s.drift * double(t - s.t0) / 3600e9;
    // The noise is added to the reading and not to the base, so it does not build up from one
    // reading to the next.
    if (s.noise > 0.0) v += s.noise * gauss(seed, id, t);
    return v;
}

// Noise and drift rate stay as they were, but drift starts again from now: with 2 per hour, a
// signal set to 12 at hour 1 reads 14 at hour 2, noise aside.
void SensorWorld::set(int id, double value, SimTime now) {
    sig_[id].base = value;
    sig_[id].t0 = now;
}

void SensorWorld::set_drift(int id, double per_hour, SimTime now) {
    // Keep the current drifted value as the new base, then drift from now.
    Signal &s = sig_[id];
    // Must run before t0 and drift are overwritten, as it needs the old ones. Base 10 drifting 2
    // per hour from hour 0 becomes 16 at hour 3; with a new rate of -1 it reads 15 at hour 4.
    if (s.drift != 0.0 && now > s.t0) s.base += s.drift * double(now - s.t0) / 3600e9;
    s.t0 = now;
    s.drift = per_hour;
}

// noise and drift are written only when their word is present, so callers go by the has_ flags. A
// repeated word overrides the earlier one. On failure, outputs may already be partly written.
bool sensor_parse_setting(const std::string *w, size_t n, double *value, double *noise, bool *has_noise,
                          double *drift, bool *has_drift, std::string *error) {
    *has_noise = *has_drift = false;
    if (n < 1 || !number(w[0], value)) {
        *error = "expected a number";
        return false;
    }
    // Words after the value come in pairs; a keyword without its number fails the i + 1 test. A
    // negative noise matches neither branch and gets the last message, while drift may be
    // negative.
    for (size_t i = 1; i < n; i += 2) {
        double x;
        if (i + 1 >= n || !number(w[i + 1], &x)) {
            *error = "expected 'noise SD' or 'drift RATE' after the value";
            return false;
        }
        if (w[i] == "noise" && x >= 0) {
            *noise = x;
            *has_noise = true;
        } else if (w[i] == "drift") {
            *drift = x;
            *has_drift = true;
        } else {
            *error = "expected 'noise SD' (SD >= 0) or 'drift RATE'";
            return false;
        }
    }
    return true;
}

// Each good line takes effect at once and the first bad one stops the reading, so after a false
// return the lines before it remain applied.
bool SensorWorld::parse(const std::string &text, std::string *error) {
    std::istringstream in(text);
    std::string line;
    int number_of_line = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in a message matches the file as
        // an editor shows it.
        number_of_line++;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ws(line);
        std::vector<std::string> w;
        std::string x;
        while (ws >> x) w.push_back(x);
        if (w.empty()) continue;
        auto bad = [&](const std::string &msg) {
            *error = "line " + std::to_string(number_of_line) + ": " + msg;
            return false;
        };
        if (w[0] == "seed") {
            char *end = nullptr;
            if (w.size() != 2) return bad("usage: seed N");
            const unsigned long long s = std::strtoull(w[1].c_str(), &end, 10);
            if (end == w[1].c_str() || *end) return bad("usage: seed N");
            // Used when value is called, so it applies to all signals wherever the line stands in
            // the file.
            seed = s;
            continue;
        }
        const int id = find(w[0]);
        if (id < 0) return bad("unknown signal '" + w[0] + "'");
        double value, noise = 0, drift = 0;
        bool has_noise, has_drift;
        std::string why;
        // A name alone passes a count of 0, which is reported as a missing number before any word
        // is read.
        if (!sensor_parse_setting(w.data() + 1, w.size() - 1, &value, &noise, &has_noise, &drift, &has_drift, &why))
            return bad(w[0] + ": " + why);
        // A listed signal is replaced whole: "pressure 10" without a noise word reads exactly 10
        // and loses the default noise of 0.02. Drift counts from time 0, the start of the run.
        sig_[id] = {value, has_noise ? noise : 0.0, has_drift ? drift : 0.0, 0};
    }
    return true;
}

std::string SensorWorld::default_text() {
    std::ostringstream o;
    o << "# corvanel simulated board: the sensor world.\n"
         "#\n"
         "# One signal per line:   NAME VALUE [noise SD] [drift RATE]\n"
         "#   VALUE  the signal at the start of the run, in the unit given below\n"
         "#   SD     standard deviation of Gaussian noise added to every reading (0 or absent: none)\n"
         "#   RATE   linear drift per hour of simulated time (absent: none)\n"
         "# Noise depends only on the seed, the signal and the simulated time, so a run\n"
         "# is repeatable. Signals not listed keep their built-in defaults (those below).\n"
         "# Isolated converter inputs are volts against its ground AIN6. Routes are the\n"
         "# ADG1609 routes the converter's GPIO0-2 select (0 Ext Ref, 1 Counter Electrode,\n"
         "# 2 Substrate, 3 Int Ref); with no route selected AIN1 reads ain1_open and AIN5\n"
         "# reads iso_battery / 11.\n"
         "# Scenario lines: 'set NAME VALUE [noise SD] [drift RATE]' changes a signal from\n"
         "# that moment on; 'fault adc-iso no-drdy', 'fault adc-noniso no-drdy',\n"
         "# 'fault adc-onchip no-complete', 'fault ctd silent', 'fault ctd no-eol' inject\n"
         "# faults ('fault NAME off' or 'fault clear' end them).\n"
         "\n"
         "seed 1\n\n";
    // The result has to read back through parse to the same defaults. %g prints six significant
    // digits, so a default with more would be rounded in the file. Drift is not printed, which
    // fits as long as the table's drifts are 0.
    for (const SignalDefault &s : kDefaults) {
        char line[160];
        if (s.noise > 0)
            std::snprintf(line, sizeof line, "%-17s %-10g noise %-8g", s.name, s.value, s.noise);
        else
            std::snprintf(line, sizeof line, "%-17s %-10g %-14s", s.name, s.value, "");
        o << line << "  # " << s.doc << "\n";
    }
    return o.str();
}
