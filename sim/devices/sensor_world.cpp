/*
 * Gives the simulated board its input values as a function of simulated time. A signal's level is
 * a base value, a step or a point of a played-back series, with drift, cycles and noise added on
 * top. As soon as a property of the water or the sensor is given, value() derives the electrode,
 * thermistor and CTD inputs from those properties, except the ones set directly afterwards.
 * parse() reads the world text and load_series() a CSV file, and both fill the same signal table
 * that set() changes during a run. Reading changes no state, so the order and number of readings
 * do not affect the values.
 */
#include "devices/sensor_world.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "devices/board_electrics.h"
#include "devices/durafet.h"
#include "board/scenario_line.h"

namespace {

// A row's position is its signal id: the constructor, find() and name() all index the table this
// way, so the rows must keep the order of the SIG_ constants. Noise is a standard deviation and
// drift a change per hour, both in the signal's unit.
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
    {"ph", 8.05, 0.0, 0.0, "seawater pH, total scale"},
    {"temperature", 15.0, 0.0, 0.0, "seawater temperature, degrees C"},
    {"salinity", 35.0, 0.0, 0.0, "seawater salinity (PSS-78, taken as parts per thousand)"},
    {"eo_int_25c", -1.40, 0.0, 0.0, "the sensor's internal reference potential at 25 C, V (noise: electrode noise, V)"},
    {"eo_ext_25c", -1.40, 0.0, 0.0, "the sensor's external reference potential at 25 C, V (noise: electrode noise, V)"},
    {"thermistor_offset", 0.0, 0.0, 0.0, "the thermistor reads this much above the water, degrees C"},
};

// The SplitMix64 step: neighbouring inputs, such as successive ids or times, give unrelated
// outputs. The arithmetic relies on unsigned wrap-around.
uint64_t splitmix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Standard normal deviate from a hash of (seed, signal, time).
double gauss(uint64_t seed, int id, SimTime t) {
    // Time, id and seed are mixed one after another, so two signals read at the same moment get
    // unrelated noise, while the same signal at the same time repeats its value.
    const uint64_t h1 = splitmix(seed ^ splitmix(uint64_t(id) * 0x100000001B3ull ^ splitmix(t)));
    const uint64_t h2 = splitmix(h1);
    // Adding 1 keeps u1 above zero, where the logarithm would be infinite. The smallest u1 is
    // 2^-53, which bounds the deviate at about 8.6 standard deviations.
    const double u1 = (double(h1 >> 11) + 1.0) / 9007199254740993.0;  // (0, 1]
    const double u2 = double(h2 >> 11) / 9007199254740992.0;
    // The Box-Muller transform; its second deviate is not used, as keeping it would need state
    // between calls.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

// The whole string must be one finite number: "12x", "nan" and an empty string are refused. *out
// is written even then, so callers must look at the result first.
bool number(const std::string &s, double *out) {
    char *end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == 0 && std::isfinite(*out);
}

// A duration as a scenario writes it ("90", "15m", "12.42h", "1.5d") in seconds.
bool duration_seconds(const std::string &s, double *out) {
    SimTime ns;
    if (!parse_duration(s, &ns)) return false;
    *out = double(ns) / 1e9;
    return true;
}

// A peak time: an ISO date and time, a time of day "HH:MM[:SS]", or a
// duration since the epoch (for a daily cycle, the time of day).
bool peak_seconds(const std::string &s, double *out) {
    // sec stays 0 for "HH:MM". The tail character catches trailing text: "14:30Z" converts three
    // items where the second pattern wants two, and so falls through to the other forms.
    int h, m, sec = 0;
    char tail;
    if (std::sscanf(s.c_str(), "%d:%d:%d%c", &h, &m, &sec, &tail) == 3 ||
        (std::sscanf(s.c_str(), "%d:%d%c", &h, &m, &tail) == 2 && std::count(s.begin(), s.end(), ':') == 1)) {
        *out = h * 3600.0 + m * 60.0 + sec;
        // 14:30 gives 52200 s. Hours have no upper limit, since a peak only fixes the phase of a
        // cycle.
        return h >= 0 && m >= 0 && m < 60 && sec >= 0 && sec < 60;
    }
    return parse_iso_time(s, out) || duration_seconds(s, out);
}

constexpr double kTidePeriodS = 12.4206012 * 3600;  // the principal lunar semidiurnal tide, M2

// Relies on the order of the ids: SIG_PH and all that follow it describe the water or the sensor,
// so a new board input has to go before it.
bool is_seawater(int id) { return id >= SIG_PH; }
// The inputs the seawater form computes.
bool follows_sea(int id) {
    // Must agree with the switch in from_sea(). An id added only here would land in the default
    // branch there and be computed as an external reference potential.
    switch (id) {
    case SIG_THERMISTOR: case SIG_AIN1_R0: case SIG_AIN1_R3: case SIG_AIN1_OPEN: case SIG_AIN4:
    case SIG_CTD_TEMPERATURE: case SIG_CTD_SALINITY: return true;
    default: return false;
    }
}

// Days from 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day at the end. For 1970-01-01 the year becomes 1969, era 4 with 369 years and 306 days:
// 584388 + 135080 - 719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is lowered by 399 to get the era below
    // it.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

}  // namespace

// Gives seconds since 1900-01-01 00:00 UTC. A date alone means midnight, and a time without a zone
// is taken as UTC.
bool parse_iso_time(const std::string &text, double *seconds) {
    int y, mo, d, n = 0;
    // The length of exactly ten forces leading zeros: "2024-5-1" stops at n = 8 and is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &n) != 3 || n != 10) return false;
    if (mo < 1 || mo > 12 || d < 1) return false;
    // The day is tested against the first of the next month. 2023-02-29 falls on the same day
    // number as 2023-03-01 and is refused, while 2024-02-29 lies before it.
    const unsigned m = unsigned(mo);
    if (days_from_civil(y, m, unsigned(d)) >= days_from_civil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1))
        return false;  // past the month's last day
    double t = double(days_from_civil(y, unsigned(mo), unsigned(d)) - days_from_civil(1900, 1, 1)) * 86400.0;
    const char *p = text.c_str() + n;
    if (*p == 'T' || *p == ' ') {
        int h, mi, k = 0;
        if (std::sscanf(p + 1, "%2d:%2d%n", &h, &mi, &k) != 2 || k != 5 || h > 24 || mi > 59 || h < 0 || mi < 0)
            return false;
        p += 1 + k;
        double s = 0;
        if (*p == ':') {
            char *end = nullptr;
            // strtod would also take a sign, blanks or "inf", so a digit is demanded first.
            if (!std::isdigit(uint8_t(p[1]))) return false;
            s = std::strtod(p + 1, &end);
            // At least two characters are needed, and values from 60 up to 61 let a leap second
            // through.
            if (end - (p + 1) < 2 || s >= 61) return false;
            p = end;
        }
        t += h * 3600.0 + mi * 60.0 + s;
        if (*p == 'Z') {
            p++;
        } else if (*p == '+' || *p == '-') {
            int oh, om = 0, j = 0;
            // The offset may be written +02, +0200 or +02:00.
            if (std::sscanf(p + 1, "%2d%n", &oh, &j) != 1 || j != 2) return false;
            const char *q = p + 1 + j;
            if (*q == ':') q++;
            if (std::isdigit(uint8_t(*q))) {
                if (std::sscanf(q, "%2d%n", &om, &j) != 1 || j != 2) return false;
                q += 2;
            }
            // Local time ahead of UTC has a plus sign, so the offset is taken away: 14:30+02:00 is
            // 12:30 UTC. p must still point at the sign here and is moved on only afterwards.
            t -= (*p == '+' ? 1 : -1) * (oh * 3600.0 + om * 60.0);
            p = q;
        }
    }
    *seconds = t;
    // Text left over makes the result false even though *seconds has been written.
    return *p == 0;
}

// Needs at least one point and strictly increasing times, as load_series() ensures. Outside the
// range the end values are held.
double SignalSeries::at(double s) const {
    if (s <= t.front()) return v.front();
    if (s >= t.back()) return v.back();
    // The two returns above leave s strictly inside, so i is at least 1 and below the size. With
    // times 0 and 10 and values 1 and 3, s = 5 gives i = 1, f = 0.5 and the result 2.
    const size_t i = size_t(std::upper_bound(t.begin(), t.end(), s) - t.begin());
    const double f = (s - t[i - 1]) / (t[i] - t[i - 1]);
    return v[i - 1] + f * (v[i] - v[i - 1]);
}

SensorWorld::SensorWorld() {
    for (int i = 0; i < SIG_COUNT; i++) sig_[i] = {kDefaults[i].value, kDefaults[i].noise, kDefaults[i].drift, 0, {}, {}, {}};
}

// The match is exact and case-sensitive; -1 means there is no such signal.
int SensorWorld::find(const std::string &name) {
    for (int i = 0; i < SIG_COUNT; i++)
        if (name == kDefaults[i].name) return i;
    return -1;
}

// No range check: id must be a valid signal id.
const char *SensorWorld::name(int id) { return kDefaults[id].name; }

// The signal as given: level, drift, cycles and noise.
double SensorWorld::level(int id, SimTime t) const {
    const Signal &s = sig_[id];
    double v = s.base;
    // A series takes the place of both the base and the steps; drift, cycles and noise still apply
    // to it.
    if (s.series) {
        v = s.series->at(seconds(t));
    } else if (!s.steps.empty()) {
        // The latest step whose time has come.
        double since = -1;
        // The step with the smallest non-negative age wins, whatever the order of the list. At 7
        // h, steps at +1h and +6h are 21600 s and 3600 s old, so the second holds. Before the
        // first step is due, v stays at the base.
        for (const SignalStep &st : s.steps) {
            // Both times become double before the subtraction, so a step still to come has a
            // negative age. Steps given as dates are compared on the board's clock instead.
            const double ago = st.simulated ? (double(t) - double(st.at_ns)) / 1e9 : seconds(t) - st.at_s;
            if (ago >= 0 && (since < 0 || ago < since)) since = ago, v = st.value;
        }
    }
    // Drift is per hour and an hour is 3600e9 ns. It counts from t0, the moment the level was last
    // set.
    if (s.drift != 0.0 && t > s.t0) v += s.drift * double(t - s.t0) / 3600e9;
    if (!s.cycles.empty()) {
        // Clock seconds since 1900 are large, so fmod brings the phase within one period before
        // the cosine. A negative remainder does no harm, as the cosine is even. With an amplitude
        // of 0.02 and a peak at 15:00, a daily cycle adds 0.02 at 15:00, nothing at 21:00 and
        // -0.02 at 03:00.
        const double now = seconds(t);
        for (const SignalCycle &c : s.cycles)
            v += c.amplitude * std::cos(2.0 * M_PI * std::fmod(now - c.peak_s, c.period_s) / c.period_s);
    }
    if (s.noise > 0.0) v += s.noise * gauss(seed, id, t);
    return v;
}

// An input of the DuraFET computed from the water and the sensor: electrode
// potentials on their multiplexer routes (over the offset node AIN5 where
// the reading takes AIN1 against it), the thermistor through its divider,
// and the CTD's own readings of the water.
double SensorWorld::from_sea(int id, SimTime t) const {
    // The water and sensor properties are read with level(), not value(), as they are inputs and
    // never derived. The derived signal's own base and noise play no part; its noise comes from
    // these inputs.
    const double tc = level(SIG_TEMPERATURE, t);
    switch (id) {
    case SIG_THERMISTOR:
        return elec::thermistor_pin(durafet::thermistor_ohms(tc + level(SIG_THERMISTOR_OFFSET, t)));
    case SIG_CTD_TEMPERATURE: return tc;
    case SIG_CTD_SALINITY: return level(SIG_SALINITY, t);
    case SIG_AIN1_R3:
    case SIG_AIN1_OPEN: {
        // Route 3 adds AIN5 as it reads at the same t, noise included, so a reading of AIN1 minus
        // AIN5 at that moment leaves just the electrode potential.
        const double e = durafet::e_int(level(SIG_PH, t), tc, level(SIG_EO_INT_25C, t));
        return id == SIG_AIN1_R3 ? value(SIG_AIN5_R3, t) + e : e;
    }
    default: {  // SIG_AIN1_R0, SIG_AIN4
        const double e = durafet::e_ext(level(SIG_PH, t), tc, level(SIG_SALINITY, t), level(SIG_EO_EXT_25C, t));
        return id == SIG_AIN1_R0 ? value(SIG_AIN5_R0, t) + e : e;
    }
    }
}

double SensorWorld::value(int id, SimTime t) const {
    // An overridden input goes back to its own stored level while the others still follow the
    // water.
    if (sea_ && follows_sea(id) && !overridden_[id]) return from_sea(id, t);
    return level(id, t);
}

void SensorWorld::given(int id) {
    // The first water property switches the form over and wipes the override marks, so voltages
    // set earlier stop counting. Voltages set from then on override one by one.
    if (is_seawater(id) && !sea_) {
        sea_ = true;
        std::fill(std::begin(overridden_), std::end(overridden_), false);
    }
    if (follows_sea(id)) overridden_[id] = true;
}

void SensorWorld::set(int id, double value, SimTime now) {
    // The drift starts again from zero at now, at its old rate. The series has to go, since
    // level() would use it in place of the new base.
    sig_[id].base = value;
    sig_[id].t0 = now;
    sig_[id].series.reset();
    given(id);
}

void SensorWorld::set(int id, const SignalSetting &setting, SimTime now) {
    set(id, setting.value, now);
    // Noise and drift that are not mentioned keep their former settings. As set() has just moved
    // t0 to now, set_drift() adds no old drift to the new base.
    if (setting.has_noise) set_noise(id, setting.noise);
    if (setting.has_drift) set_drift(id, setting.drift_per_hour, now);
    // Cycles and steps are replaced as a pair, so giving one kind clears the other.
    if (!setting.cycles.empty() || !setting.steps.empty()) {
        Signal &s = sig_[id];
        s.cycles = setting.cycles;
        s.steps = setting.steps;
        // Offsets were parsed relative to the start of the setting: "+6h" set at 2 h takes effect
        // at 8 h of simulated time. The copy in the signal is changed, not the caller's setting.
        for (SignalStep &st : s.steps)
            if (st.simulated) st.at_ns += now;
    }
}

void SensorWorld::set_drift(int id, double per_hour, SimTime now) {
    // Keep the current drifted value as the new base, then drift from now.
    Signal &s = sig_[id];
    // After 5 h at 0.1 per hour the base rises by 0.5, so the signal does not jump when the rate
    // changes.
    if (s.drift != 0.0 && now > s.t0) s.base += s.drift * double(now - s.t0) / 3600e9;
    s.t0 = now;
    s.drift = per_hour;
}

// w[0] is the value and the rest are keywords with their arguments. The setting is reset first;
// after a failure it may be partly filled and should not be used.
bool sensor_parse_setting(const std::string *w, size_t n, SignalSetting *setting, std::string *error) {
    *setting = SignalSetting();
    if (n < 1 || !number(w[0], &setting->value)) {
        *error = "expected a number";
        return false;
    }
    // There is no step in the loop header: each branch moves i past the words it has used.
    for (size_t i = 1; i < n;) {
        const std::string &key = w[i];
        // Yields null beyond the last word, so a missing argument becomes an error message instead
        // of a read past the array.
        auto arg = [&](size_t k) -> const std::string * { return i + k < n ? &w[i + k] : nullptr; };
        double x;
        if (key == "noise" || key == "drift") {
            std::string rate = arg(1) ? *arg(1) : "";
            double per = 1;  // a rate per hour, or per day with "/d"
            // "-0.0001/d" is cut to "-0.0001" with per = 24, about -4.2e-6 per hour. An unknown
            // unit sets per to 0, which is refused below before it could divide.
            if (key == "drift" && rate.size() > 2 && rate[rate.size() - 2] == '/') {
                const char unit = rate.back();
                per = unit == 'h' ? 1 : unit == 'd' ? 24 : 0;
                rate.resize(rate.size() - 2);
            }
            if (!arg(1) || !number(rate, &x) || per == 0) {
                *error = "expected 'noise SD' or 'drift RATE' after the value";
                return false;
            }
            if (key == "noise") {
                if (x < 0) {
                    *error = "noise SD must be at least 0";
                    return false;
                }
                setting->noise = x, setting->has_noise = true;
            } else {
                setting->drift_per_hour = x / per, setting->has_drift = true;
            }
            i += 2;
        } else if (key == "daily" || key == "tide" || key == "cycle") {
            // The peak defaults to 0, the epoch, so a daily cycle without 'peak' is largest at
            // midnight UTC.
            SignalCycle c{0, key == "daily" ? 86400.0 : kTidePeriodS, 0};
            size_t k = 1;
            if (!arg(k) || !number(*arg(k), &c.amplitude)) {
                *error = key + ": expected an amplitude";
                return false;
            }
            k++;
            if (key == "cycle") {
                // The period must be positive because level() divides by it.
                if (!arg(k) || !duration_seconds(*arg(k), &c.period_s) || c.period_s <= 0) {
                    *error = "cycle: expected an amplitude and a period (as 12.42h)";
                    return false;
                }
                k++;
            }
            if (arg(k) && *arg(k) == "peak") {
                if (!arg(k + 1) || !peak_seconds(*arg(k + 1), &c.peak_s)) {
                    *error = key + ": 'peak' takes a time of day (HH:MM), a duration or an ISO date and time";
                    return false;
                }
                k += 2;
            }
            // Several shapes may follow one value; their cycles add up. k is the number of words
            // used, so "cycle 0.5 12.42h peak 14:30" moves on by 5.
            setting->cycles.push_back(c);
            i += k;
        } else if (key == "step") {
            SignalStep st{false, 0, 0, 0};
            const std::string *when = arg(1);
            bool ok = when != nullptr;
            if (ok && (*when)[0] == '+') {
                // Still relative at this point; set() adds the current time when the setting is
                // applied.
                ok = parse_duration(when->substr(1), &st.at_ns);
                st.simulated = true;
            } else if (ok) {
                ok = parse_iso_time(*when, &st.at_s);
            }
            if (!ok || !arg(2) || !number(*arg(2), &st.value)) {
                *error = "step: expected a time (ISO 8601, or +T after the start) and a value";
                return false;
            }
            setting->steps.push_back(st);
            i += 3;
        } else {
            *error = "expected 'noise SD' (SD >= 0), 'drift RATE', 'daily AMP', 'tide AMP', 'cycle AMP PERIOD' "
                     "or 'step WHEN VALUE', not '" + key + "'";
            return false;
        }
    }
    return true;
}

bool SensorWorld::load_series(const std::vector<std::string> &words, const std::string &dir, std::string *error) {
    if (words.empty()) {
        *error = "usage: series FILE [SIGNAL=COLUMN]...";
        return false;
    }
    // A relative file name is taken from dir when one is given; an absolute one is used as it is.
    const std::string path = words[0][0] == '/' || dir.empty() ? words[0] : dir + "/" + words[0];
    // Which column feeds which signal: as named, or every column by its header.
    std::vector<std::pair<std::string, int>> wanted;  // column header, signal
    for (size_t i = 1; i < words.size(); i++) {
        // Split at the first '=', so a column header may itself contain one.
        const size_t eq = words[i].find('=');
        const int id = eq == std::string::npos ? -1 : find(words[i].substr(0, eq));
        if (id < 0) {
            *error = "series: expected SIGNAL=COLUMN, not '" + words[i] + "'";
            return false;
        }
        wanted.push_back({words[i].substr(eq + 1), id});
    }
    std::ifstream in(path);
    if (!in) {
        *error = "series: cannot read " + path;
        return false;
    }
    // Blanks, carriage returns and double quotes are trimmed from the ends of a cell. A comma
    // separates even between quotes.
    auto cells = [](const std::string &line) {
        std::vector<std::string> out;
        std::string cell;
        std::istringstream s(line);
        while (std::getline(s, cell, ',')) {
            const size_t a = cell.find_first_not_of(" \t\r\""), b = cell.find_last_not_of(" \t\r\"");
            out.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
        }
        // getline gives no last empty cell after a trailing comma, so it is added here: "a,b," has
        // three cells.
        if (!line.empty() && line.back() == ',') out.push_back("");
        return out;
    };
    std::string line;
    int number_of_line = 0;
    std::vector<std::string> header;
    // The header is the first line that is neither blank nor a comment. Skipped lines are counted
    // too, so messages give the line as an editor shows it.
    while (header.empty() && std::getline(in, line)) {
        number_of_line++;
        if (line.find_first_not_of(" \t\r") != std::string::npos && line[line.find_first_not_of(" \t\r")] != '#')
            header = cells(line);
    }
    auto bad = [&](const std::string &msg) {
        *error = path + " line " + std::to_string(number_of_line) + ": " + msg;
        return false;
    };
    if (header.size() < 2) return bad("expected a header: time, then one column per signal");
    // -1 marks a column to ignore. That happens only with a mapping; without one, each header
    // after the time must name a signal.
    std::vector<int> signal_of(header.size(), -1);
    for (size_t c = 1; c < header.size(); c++) {
        if (wanted.empty()) {
            signal_of[c] = find(header[c]);
            if (signal_of[c] < 0) return bad("column '" + header[c] + "' names no signal (map it: series FILE SIGNAL=COLUMN)");
        }
        for (const auto &want : wanted)
            if (want.first == header[c]) signal_of[c] = want.second;
    }
    for (const auto &want : wanted)
        if (std::find(header.begin(), header.end(), want.first) == header.end()) return bad("no column '" + want.first + "'");
    std::vector<SignalSeries> columns(header.size());
    // Lower than any real time, so the first row passes even if it lies before 1900.
    double last = -1e300;
    while (std::getline(in, line)) {
        number_of_line++;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::vector<std::string> row = cells(line);
        double t;
        if (!parse_iso_time(row[0], &t)) return bad("'" + row[0] + "' is not an ISO 8601 time");
        // Equal times are refused as well, because at() divides by the difference of neighbouring
        // times.
        if (t <= last) return bad("times must increase");
        last = t;
        if (row.size() > header.size()) return bad("more cells than the header has columns");
        // A row may be shorter than the header; its missing cells count as empty.
        for (size_t c = 1; c < row.size(); c++) {
            if (signal_of[c] < 0 || row[c].empty()) continue;  // an empty cell: interpolated across
            double v;
            if (!number(row[c], &v)) return bad("'" + row[c] + "' is not a number");
            // Each column keeps its own list of times, which is how an empty cell becomes a gap to
            // interpolate across.
            columns[c].t.push_back(t);
            columns[c].v.push_back(v);
        }
    }
    // The signals are touched only after the whole file has been read without error. Base, noise,
    // drift and cycles stay as they were.
    for (size_t c = 1; c < header.size(); c++) {
        if (signal_of[c] < 0) continue;
        if (columns[c].t.empty()) return bad("column '" + header[c] + "' has no values");
        Signal &s = sig_[signal_of[c]];
        s.series = std::make_shared<const SignalSeries>(std::move(columns[c]));
        s.steps.clear();
        // Counts as setting the signal: a ph column switches to the seawater form, and a column of
        // a derived input overrides it.
        given(signal_of[c]);
    }
    return true;
}

bool SensorWorld::parse(const std::string &text, std::string *error, const std::string &dir) {
    std::istringstream in(text);
    std::string line;
    // The first line of each kind, 0 while there is none, so the conflict is found in either order
    // and the message can name both lines.
    int number_of_line = 0, volts_line = 0, sea_line = 0;
    std::string volts_name;
    while (std::getline(in, line)) {
        number_of_line++;
        // Cuts at the first '#' anywhere in the line, so a series file name cannot contain one.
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
            seed = s;
            continue;
        }
        if (w[0] == "series") {
            std::string why;
            // Only a series that itself turns the seawater form on marks this line as the cause.
            const bool was_sea = sea_;
            if (!load_series(std::vector<std::string>(w.begin() + 1, w.end()), dir, &why)) return bad(why);
            if (sea_ && !was_sea) sea_line = number_of_line;
            continue;
        }
        const int id = find(w[0]);
        if (id < 0) return bad("unknown signal '" + w[0] + "'");
        SignalSetting setting;
        std::string why;
        // A line with just a name passes n = 0, which is reported as a missing number.
        if (!sensor_parse_setting(w.data() + 1, w.size() - 1, &setting, &why)) return bad(w[0] + ": " + why);
        if (is_seawater(id) && !sea_line) sea_line = number_of_line;
        if (follows_sea(id) && !volts_line) volts_line = number_of_line, volts_name = w[0];
        if (sea_line && volts_line)
            return bad("the world is given as seawater (line " + std::to_string(sea_line) + ") and '" + volts_name +
                       "' in volts (line " + std::to_string(volts_line) +
                       "): leave out the volts of the thermistor, ain1_r0, ain1_r3, ain1_open, ain4 and the CTD's "
                       "temperature and salinity");
        // Clears the built-in noise and drift as well: "battery 7.0" gives a steady 7.0 without
        // the default noise of 0.005.
        sig_[id] = {0, 0, 0, 0, {}, {}, {}};
        set(id, setting, 0);
    }
    return true;
}

// Writes a world text that parse() accepts and that restates the table of defaults, so names,
// values and explanations come from one place.
std::string SensorWorld::default_text() {
    std::ostringstream o;
    o << "# corvanel simulated board: the sensor world.\n"
         "#\n"
         "# One signal per line:   NAME VALUE [noise SD] [drift RATE] [shape]...\n"
         "#   VALUE  the signal at the start of the run, in the unit given below\n"
         "#   SD     standard deviation of Gaussian noise added to every reading (0 or absent: none)\n"
         "#   RATE   linear drift per hour of simulated time (absent: none); RATE/d is per day\n"
         "#   shape  daily AMP [peak T]          a sinusoid of period 24 h, largest at T\n"
         "#          tide AMP [peak T]           the same of period 12.4206 h (the M2 tide)\n"
         "#          cycle AMP PERIOD [peak T]   any period (as 7d, 12.42h, 90m)\n"
         "#          step WHEN VALUE             the level becomes VALUE at WHEN (repeatable)\n"
         "#   T is a time of day (14:30), an ISO 8601 time (2024-05-01T14:30Z) or a\n"
         "#   duration since 1900-01-01 (14.5h); WHEN is an ISO 8601 time or +T, a\n"
         "#   duration after the start of the run (+6h). Times are the board's clock, UTC.\n"
         "# series FILE [SIGNAL=COLUMN]...   plays a CSV file back: a header line, then\n"
         "#   rows 'ISO time,value,...'; the columns named as signals (or mapped) set those\n"
         "#   signals' levels, interpolated linearly, held before the first and after the last.\n"
         "# Noise depends only on the seed, the signal and the simulated time, so a run\n"
         "# is repeatable. Signals not listed keep their built-in defaults (those below).\n"
         "# Isolated converter inputs are volts against its ground AIN6. Routes are the\n"
         "# ADG1609 routes the converter's GPIO0-2 select (0 Ext Ref, 1 Counter Electrode,\n"
         "# 2 Substrate, 3 Int Ref); with no route selected AIN1 reads ain1_open and AIN5\n"
         "# reads iso_battery / 11.\n"
         "#\n"
         "# The seawater form: give any of the lines marked (seawater) below, and leave\n"
         "# out the volts lines of the thermistor, ain1_r0, ain1_r3, ain1_open, ain4,\n"
         "# ctd_temperature and ctd_salinity: those follow from the water and the\n"
         "# sensor through the sensor's equations and the thermistor divider. For example\n"
         "#   ph 7.90 daily 0.02 peak 15:00\n"
         "#   temperature 12.5\n"
         "#   salinity 34.8\n"
         "#   eo_int_25c -1.40 drift -0.0001/d\n"
         "#\n"
         "# Scenario lines: 'set NAME VALUE [noise SD] [drift RATE] [shape]...' changes a\n"
         "# signal from that moment on ('set' of a volts input of the sensor overrides\n"
         "# the seawater's); 'series FILE ...' as above; 'fault adc-iso no-drdy',\n"
         "# 'fault adc-noniso no-drdy', 'fault adc-onchip no-complete', 'fault ctd silent',\n"
         "# 'fault ctd no-eol' inject faults ('fault NAME off' or 'fault clear' end them).\n"
         "\n"
         "seed 1\n\n";
    for (int i = 0; i < SIG_COUNT; i++) {
        const SignalDefault &s = kDefaults[i];
        char line[200];
        // The water lines are written as comments, since giving them together with the voltage
        // lines is what parse() refuses.
        const char *lead = is_seawater(i) ? "# " : "";
        if (i == SIG_PH) o << "\n# (seawater) The water and the sensor; the defaults match the volts above.\n";
        // Both formats give the same width, "noise " plus eight characters against a blank field
        // of fourteen, so the explanations line up.
        if (s.noise > 0)
            std::snprintf(line, sizeof line, "%s%-17s %-10g noise %-8g", lead, s.name, s.value, s.noise);
        else
            std::snprintf(line, sizeof line, "%s%-17s %-10g %-14s", lead, s.name, s.value, "");
        // The explanation bypasses the fixed buffer, so its length does not matter there.
        o << line << "  # " << s.doc << "\n";
    }
    return o.str();
}
