// The sensor front ends, the sensor world and the instruments: the isolated
// ADS1248 with the ADG1609 on SSI3, the non-isolated ADS1248 on SSI1, the
// on-chip ADC's inputs, the CTD on UART4, and the power switches that feed
// them. The optode (UART3) and the AUX ports (UART2, UART5) stay silent.
#include "frontend_devices.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "board.h"
#include "device_group.h"
#include "models/adg1609_model.h"
#include "base/calendar.h"
#include "scenario.h"
#include "sim_setup.h"
#include "world.h"

namespace {

// Keyed by the World's address. The states are held by pointer, so adding another world does not
// move one that device callbacks refer to.
std::map<World *, std::unique_ptr<FrontendState>> &states() {
    static std::map<World *, std::unique_ptr<FrontendState>> all;
    return all;
}

// Numbers are not reused, so cancelling a previous boot's events by owner cannot hit those of the
// new devices.
int next_owner() {
    static int owner = 2000000;
    return owner++;
}

// On-chip ADC: 12 bits over 3.3 V.
double count_volts(double count) { return count * 3.3 / 4096.0; }

}  // namespace

// False before the first attach and whenever another board, or none, is current; the device models
// get this as their `alive` test.
bool FrontendState::alive() const { return board && Board::current == board; }

// Only the on-chip ADC keeps its own copy of a fault flag. The other devices read `faults` through
// their wiring at the time of use. With no live board nothing is copied here, and attach hands the
// flag over at the next boot.
void FrontendState::apply_faults() {
    if (alive()) board->adc.fault_no_complete = faults.onchip_no_complete;
}

// Creates the state on first use, so a caller need not check for it; setup later replaces whatever
// is there.
FrontendState &frontend_state(World &w) {
    auto &slot = states()[&w];
    if (!slot) slot = std::make_unique<FrontendState>();
    return *slot;
}

// Checks (run = false, w unused) or runs one "set" or "fault" line given as words.
static bool run_words(World *w, const std::string &verb, const std::vector<std::string> &args, bool run,
                      std::string *error) {
    if (verb == "set") {
        // The test for empty arguments also protects the later `args.data() + 1` and `size() - 1`,
        // which need at least the name.
        const int id = args.empty() ? -1 : SensorWorld::find(args[0]);
        if (id < 0) {
            *error = args.empty() ? "usage: set NAME VALUE [noise SD] [drift RATE]" : "unknown signal '" + args[0] + "'";
            return false;
        }
        double value, noise, drift;
        bool has_noise, has_drift;
        std::string why;
        if (!sensor_parse_setting(args.data() + 1, args.size() - 1, &value, &noise, &has_noise, &drift, &has_drift,
                                  &why)) {
            *error = "set " + args[0] + ": " + why;
            return false;
        }
        // Everything above checks the words without touching w, which is null in the check pass;
        // everything below needs it.
        if (!run) return true;
        FrontendState &st = frontend_state(*w);
        const SimTime now = w->sched.now();
        st.sensors.set(id, value, now);
        if (has_noise) st.sensors.set_noise(id, noise);
        if (has_drift) st.sensors.set_drift(id, drift, now);
        w->log("sensor world: %s = %g", args[0].c_str(), value);
        return true;
    }
    if (verb == "fault") {
        static const char *const kUsage =
            "usage: fault adc-iso no-drdy | adc-noniso no-drdy | adc-onchip no-complete | ctd silent | ctd no-eol"
            " (add 'off' to end one) | fault clear";
        if (args.size() == 1 && args[0] == "clear") {
            if (run) {
                // Assigning a fresh FrontendFaults resets all the flags together, but the ADC's
                // copy changes only through apply_faults.
                FrontendState &st = frontend_state(*w);
                st.faults = FrontendFaults();
                st.apply_faults();
            }
            return true;
        }
        if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "off" && args[2] != "on")) {
            *error = kUsage;
            return false;
        }
        const std::string what = args[0] + " " + args[1];
        // A missing third word means on: `fault ctd silent` starts the fault and `fault ctd silent
        // off` ends it.
        const bool on = args.size() == 2 || args[2] == "on";
        // The check pass writes to a scratch copy, so it goes through the same chain of names and
        // rejects an unknown one without a world and without changing any state.
        FrontendFaults scratch;
        FrontendFaults &f = run ? frontend_state(*w).faults : scratch;
        if (what == "adc-iso no-drdy") f.iso_no_drdy = on;
        else if (what == "adc-noniso no-drdy") f.noniso_no_drdy = on;
        else if (what == "adc-onchip no-complete") f.onchip_no_complete = on;
        else if (what == "ctd silent") f.ctd_silent = on;
        else if (what == "ctd no-eol") f.ctd_no_eol = on;
        else {
            *error = kUsage;
            return false;
        }
        if (run) {
            frontend_state(*w).apply_faults();
            w->log("fault %s %s", what.c_str(), on ? "on" : "off");
        }
        return true;
    }
    *error = "unknown command '" + verb + "'";
    return false;
}

bool frontend_command(World &w, const std::string &line, std::string *error) {
    const auto words = scenario_words(line);
    if (words.empty()) {
        *error = "empty command";
        return false;
    }
    // Runs at once, with no separate check pass; a malformed line still returns its error before
    // anything is changed.
    return run_words(&w, words[0], std::vector<std::string>(words.begin() + 1, words.end()), true, error);
}

static bool option(int, char **, int *) { return false; }

static void register_verbs() {
    for (const char *verb : {"set", "fault"}) {
        // The string is captured by value, so each handler keeps its own verb after the loop has
        // moved on.
        const std::string v = verb;
        scenario_verbs()[v] = [v](World &w, const ScenarioLine &line, bool run, std::string *error) {
            return run_words(run ? &w : nullptr, v, line.args, run, error);
        };
    }
}

static bool setup(World &w, const SimOptions &opt, bool, std::string *error) {
    auto &slot = states()[&w];
    // A fresh state also drops the faults and conversion totals of an earlier setup of the same
    // world.
    slot = std::make_unique<FrontendState>();
    const std::string path = opt.board_dir + "/world.txt";
    std::ifstream in(path);
    // With no world.txt the default text is written out for the user to edit but not parsed; this
    // run uses the fresh SensorWorld as constructed.
    if (!in) {
        std::ofstream out(path);
        out << SensorWorld::default_text();
        if (!out) {
            *error = "cannot create " + path;
            return false;
        }
        return true;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    if (!slot->sensors.parse(text.str(), &why)) {
        *error = path + " " + why;
        return false;
    }
    return true;
}

// The CTD's sample line from the sensor world and the RTC.
static std::string ctd_sample(World &w, const SensorWorld &s) {
    static const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const SimTime now = w.sched.now();
    struct tm t;
    // The fields come from the board's RTC, so the sample carries the time the firmware has set.
    // tm_mon counts from 0 and tm_year from 1900: 4 and 124 print as May 2024.
    rtc_gmtime(w.hib.rtc_seconds(), &t);
    char line[128];
    // Fixed widths pad with spaces: a temperature of 12.5 prints as " 12.5000". snprintf cuts the
    // line at 127 characters.
    std::snprintf(line, sizeof line, "%8.4f, %8.5f, %8.4f, %02d %s %04d, %02d:%02d:%02d",
                  s.value(SIG_CTD_TEMPERATURE, now), s.value(SIG_CTD_CONDUCTIVITY, now),
                  s.value(SIG_CTD_SALINITY, now), t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return line;
}

// Volts at an isolated converter input, given the multiplexer route.
static double iso_input(World &w, FrontendState &st, int ain) {
    const SimTime now = w.sched.now();
    const SensorWorld &s = st.sensors;
    // The multiplexer is steered by the converter's own GPIO outputs, so the route is looked up at
    // each reading. A negative route means that no channel is connected, which is also assumed
    // while there is no converter.
    const int route = st.iso ? adg1609_route(st.iso->gpio_levels()) : -1;
    switch (ain) {
    case 0: return s.value(SIG_THERMISTOR, now);
    // Adding the route to the first signal relies on R0 to R3 being consecutive in SensorSignal:
    // route 2 reads SIG_AIN1_R2.
    case 1: return route < 0 ? s.value(SIG_AIN1_OPEN, now) : s.value(SIG_AIN1_R0 + route, now);
    case 2: return s.value(SIG_AIN2, now);
    case 3: return s.value(SIG_AIN3, now);
    case 4: return s.value(SIG_AIN4, now);
    // With no channel routed this input sees the isolated battery through a divide-by-11, so 11 V
    // reads as 1 V.
    case 5: return route < 0 ? s.value(SIG_ISO_BATTERY, now) / 11.0 : s.value(SIG_AIN5_R0 + route, now);
    case 7: return s.value(SIG_AIN7, now);
    default: return 0.0;  // AIN6: the isolated ground
    }
}

// Volts at a non-isolated converter input: controller temperature on AIN2
// (15.6 mV per degree C over 480 mV) and pressure on AIN3 (the sensor's
// 0.5 V offset, 3.2 V span scaling), both against AIN7 (ground).
static double noniso_input(World &w, FrontendState &st, int ain) {
    const SimTime now = w.sched.now();
    // At 20 degrees C: 20 * 15.6 + 480 = 792 mV, returned as 0.792 V.
    if (ain == 2) return (st.sensors.value(SIG_CONTROLLER_TEMP, now) * 15.6 + 480.0) / 1000.0;
    // A pressure of 17.24 gives about 1 V, plus the 0.5 V offset, divided by 3.2: about 0.469 V.
    if (ain == 3) return (st.sensors.value(SIG_PRESSURE, now) / 17.24137931034483 + 0.5) / 3.2;
    return 0.0;
}

// Volts at an on-chip ADC input: the board's sensors scaled so that the
// firmware's conversions give the sensor world's values back.
static double onchip_input(World &w, FrontendState &st, Board &b, int ain) {
    const SimTime now = w.sched.now();
    const SensorWorld &s = st.sensors;
    // Two pins gate the inputs: M6 the battery reading and M7 the four board sensors. With its pin
    // low an input reads 0 V, as the firmware would see if it sampled before switching the supply
    // on.
    const bool vbat_monitor = b.gpio('M').level(6);
    const bool sensors_on = b.gpio('M').level(7);
    switch (ain) {
    // The chip's own temperature needs no supply pin and falls as voltage rises: 25 degrees C
    // gives 122.5 / 75, about 1.633 V.
    case -1: return (147.5 - s.value(SIG_CHIP_TEMP, now)) / 75.0;
    // The factors turn a value into ADC counts, which count_volts turns into volts: a battery at
    // 12 gives about 2242.5 counts, or 1.807 V.
    case 4: return vbat_monitor ? count_volts(s.value(SIG_BATTERY, now) * 18687.707 / 100.0) : 0.0;
    case 6: return sensors_on ? count_volts(s.value(SIG_PRESSURE, now) / 0.0072772) : 0.0;
    case 10: return sensors_on ? count_volts(s.value(SIG_HUMIDITY, now) * 32.84) : 0.0;
    case 16: return sensors_on ? count_volts(s.value(SIG_WATER, now) * 25.96) : 0.0;
    // Here 0.80566 is the millivolts per count: 25 degrees C gives 580.25 mV, about 720 counts,
    // and so 0.580 V again.
    case 17: return sensors_on ? count_volts((s.value(SIG_BOARD_TEMP, now) * 6.25 + 424.0) / 0.80566) : 0.0;
    default: return 0.0;
    }
}

// True when each pin in the mask has its alternate function enabled and the value 2 in its 4-bit
// pctl field; for pin 3 that is bits 12 to 15. Until the firmware has set up all of them, the
// converter's bus does not count as ready.
static bool ssi_pins(GpioModel &port, uint8_t pins) {
    for (int pin = 0; pin < 8; pin++) {
        if (!((pins >> pin) & 1)) continue;
        if (!((port.afsel() >> pin) & 1) || ((port.pctl() >> (4 * pin)) & 0xF) != 2) return false;
    }
    return true;
}

static void attach(World &w, Board &b) {
    FrontendState &st = frontend_state(w);
    // Devices of the previous boot: drop their events and counters into the totals.
    for (int &owner : st.owners)
        if (owner) w.sched.cancel_owner(owner);
    // The counts live in the models, so they must be added to the totals before the resets below
    // destroy them.
    if (st.iso) st.iso_conversions += st.iso->conversions;
    if (st.noniso) st.noniso_conversions += st.noniso->conversions;
    if (st.ctd) st.ctd_samples += st.ctd->samples;
    st.iso.reset();
    st.noniso.reset();
    st.ctd.reset();
    st.board = &b;
    // New owners are drawn only after the old ones were cancelled; the models built below schedule
    // under these numbers.
    for (int &owner : st.owners) owner = next_owner();
    FrontendState *sp = &st;
    World *wp = &w;
    Board *bp = &b;
    auto alive = [sp] { return sp->alive(); };

    Ads1248Model::Wiring iso;
    iso.powered = [bp] { return bp->gpio('K').level(2); };
    // Chip select is active low and counts only while the pin is an output, so an unconfigured pin
    // does not select the converter.
    iso.cs_asserted = [bp] { return bp->gpio('H').is_output(1) && !bp->gpio('H').level(1); };
    // Mask 0x0D covers pins 0, 2 and 3. Pin 1 is left out because it is the chip select, driven as
    // a plain output.
    iso.bus_ready = [bp] { return ssi_pins(bp->gpio('H'), 0x0D); };
    iso.start_pin = [bp] { return bp->gpio('N').level(6); };
    iso.reset_pin = [bp] { return bp->gpio('N').level(5); };
    iso.drdy = [bp](bool high) { bp->gpio('N').set_input(3, high); };
    iso.ain = [wp, sp](int ain) { return iso_input(*wp, *sp, ain); };
    iso.no_drdy = [sp] { return sp->faults.iso_no_drdy; };
    iso.alive = alive;
    st.iso = std::make_unique<Ads1248Model>(w.sched, st.owners[0], iso);
    b.ssi(3).attach(st.iso.get());

    Ads1248Model::Wiring non;
    non.powered = [bp] { return bp->gpio('M').level(4); };
    // This bus spans two ports: F1 to F3 (0x0E) and D2 (0x04), and all four must be configured.
    non.bus_ready = [bp] { return ssi_pins(bp->gpio('F'), 0x0E) && ssi_pins(bp->gpio('D'), 0x04); };
    non.start_pin = [bp] { return bp->gpio('N').level(7); };
    non.reset_pin = [bp] { return bp->gpio('F').level(6); };
    non.drdy = [bp](bool high) { bp->gpio('F').set_input(5, high); };
    non.ain = [wp, sp](int ain) { return noniso_input(*wp, *sp, ain); };
    non.no_drdy = [sp] { return sp->faults.noniso_no_drdy; };
    non.alive = alive;
    st.noniso = std::make_unique<Ads1248Model>(w.sched, st.owners[1], non);
    b.ssi(1).attach(st.noniso.get());

    CtdModel::Wiring ctd;
    // The CTD has power only while both switches, D0 and K3, are high.
    ctd.powered = [bp] { return bp->gpio('D').level(0) && bp->gpio('K').level(3); };
    ctd.send = [bp](uint8_t byte) { bp->uart(4).receive(byte); };
    ctd.sample = [wp, sp] { return ctd_sample(*wp, sp->sensors); };
    ctd.silent = [sp] { return sp->faults.ctd_silent; };
    ctd.no_line_end = [sp] { return sp->faults.ctd_no_eol; };
    ctd.alive = alive;
    st.ctd = std::make_unique<CtdModel>(w.sched, st.owners[2], ctd);
    b.uart(4).on_transmit = [sp](uint8_t byte) {
        // The model is looked up through the state for each byte, so the callback holds no pointer
        // to a CTD that has been replaced.
        if (sp->ctd) sp->ctd->received(byte);
    };

    // Voltages are worked out on request, so a `set` line or a switched supply shows in the next
    // conversion.
    b.adc.input_volts = [wp, sp, bp](int ain) { return onchip_input(*wp, *sp, *bp, ain); };
    // A fault set before this boot has to be handed to the new board's ADC.
    b.adc.fault_no_complete = st.faults.onchip_no_complete;

    // Every pin that powers, starts, resets or selects a device.
    auto changed = [sp](uint8_t, uint8_t) {
        if (sp->iso) sp->iso->pins_changed();
        if (sp->noniso) sp->noniso->pins_changed();
        if (sp->ctd) sp->ctd->power_changed();
    };
    // These are the ports that the wiring above reads. A device wired to a pin on another port
    // needs that port here too, or its model is not told when the pin changes.
    for (char port : {'D', 'F', 'H', 'K', 'M', 'N'}) b.gpio(port).on_change(changed);
}

// The front ends keep nothing between runs.
static void save(World &, const SimOptions &) {}

static void stats(World &w, std::ostream &out) {
    // Each total is the sum over finished boots plus the count of the model now attached, which
    // attach has not yet added.
    FrontendState &st = frontend_state(w);
    out << "  \"frontend\": {\"iso_conversions\": "
        << st.iso_conversions + (st.iso ? st.iso->conversions : 0)
        << ", \"noniso_conversions\": " << st.noniso_conversions + (st.noniso ? st.noniso->conversions : 0)
        << ", \"ctd_samples\": " << st.ctd_samples + (st.ctd ? st.ctd->samples : 0) << "},\n";
}

const DeviceGroup &frontend_devices() {
    // The initialisers are positional, so their order must match the fields of DeviceGroup.
    static const DeviceGroup group = {"", option, register_verbs, setup, attach, save, stats};
    return group;
}
