/*
 * Connects the sensor world to the board's converters and CTD. setup loads the world, attach
 * builds the device models for one board and gives them callbacks for their pins, inputs and
 * faults, and detach destroys them and saves their counters. A conversion asks one of the input
 * functions, which evaluates the signal at the current simulated time and scales it to pin volts.
 * Scenario lines and direct commands both end in run_words, which changes the signals and faults
 * those callbacks read.
 */
#include "devices/frontend_devices.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <vector>

#include "board/board.h"
#include "runtime/cli.h"
#include "board/device_group.h"
#include "devices/adg1609_model.h"
#include "devices/board_electrics.h"
#include "base/calendar.h"
#include "board/scenario_line.h"
#include "board/device_group.h"
#include "board/world.h"
#include "chip/board_pins.h"

void FrontendDevices::apply_faults() {
    // Only the on-chip ADC holds its own copy of its flag and needs this push; the other models
    // read faults through callbacks. Without a board nothing is done, and attach copies the flag
    // later.
    if (board_) board_->adc.fault_no_complete = faults.onchip_no_complete;
}

// Checks (run = false) or runs one "set" or "fault" line given as words.
bool FrontendDevices::run_words(const std::string &verb, const std::vector<std::string> &args, bool run,
                                std::string *error) {
    if (verb == "set") {
        // A missing name becomes -1 too, so past this check args has at least one word and the
        // args.size() - 1 below cannot wrap.
        const int id = args.empty() ? -1 : SensorWorld::find(args[0]);
        if (id < 0) {
            *error = args.empty() ? "usage: set NAME VALUE [noise SD] [drift RATE] [daily|tide AMP [peak T]] "
                                    "[cycle AMP PERIOD [peak T]] [step WHEN VALUE]..."
                                  : "unknown signal '" + args[0] + "'";
            return false;
        }
        SignalSetting setting;
        std::string why;
        // Parsed into a local setting in both passes, so a bad clause is reported without touching
        // the live signal.
        if (!sensor_parse_setting(args.data() + 1, args.size() - 1, &setting, &why)) {
            *error = "set " + args[0] + ": " + why;
            return false;
        }
        if (!run) return true;
        // The current time goes in as the start of the setting, from which a step's +T is counted.
        sensors.set(id, setting, world_.sched.now());
        world_.log("sensor world: %s = %g", args[0].c_str(), setting.value);
        return true;
    }
    if (verb == "series") {
        // Checked whole (the file read) when the scenario is read, and read again when run.
        SensorWorld scratch;
        // The checking pass loads into a throwaway world, so a bad file or column is found early
        // while the live signals stay as they are.
        if (!(run ? sensors : scratch).load_series(args, "", error)) return false;
        if (run) world_.log("sensor world: series %s", args.empty() ? "" : args[0].c_str());
        return true;
    }
    if (verb == "fault") {
        static const char *const kUsage =
            "usage: fault adc-iso no-drdy | adc-noniso no-drdy | adc-onchip no-complete | ctd silent | ctd no-eol"
            " (add 'off' to end one) | fault clear";
        if (args.size() == 1 && args[0] == "clear") {
            if (run) {
                // Clearing replaces the whole structure, which ends the on-chip fault only once
                // apply_faults has passed it on.
                faults = FrontendFaults();
                apply_faults();
            }
            return true;
        }
        if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "off" && args[2] != "on")) {
            *error = kUsage;
            return false;
        }
        const std::string what = args[0] + " " + args[1];
        // Two words switch the fault on; a third decides. For "ctd silent off", what is "ctd
        // silent" and on is false.
        const bool on = args.size() == 2 || args[2] == "on";
        FrontendFaults scratch;
        // Both passes go through the same chain of names, so a fault accepted by the check is also
        // accepted when run. In the check the flag lands in scratch.
        FrontendFaults &f = run ? faults : scratch;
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
            apply_faults();
            world_.log("fault %s %s", what.c_str(), on ? "on" : "off");
        }
        return true;
    }
    *error = "unknown command '" + verb + "'";
    return false;
}

bool FrontendDevices::command(const std::string &line, std::string *error) {
    const auto words = scenario_words(line);
    if (words.empty()) {
        *error = "empty command";
        return false;
    }
    // Always runs, with no checking pass before it; run_words still validates its words before
    // changing anything.
    return run_words(words[0], std::vector<std::string>(words.begin() + 1, words.end()), true, error);
}

void FrontendDevices::add_verbs(World &w, std::vector<ScenarioVerb> &verbs) {
    static const struct {
        const char *name, *syntax, *help;
    } kVerbs[] = {
        {"set", "`NAME VALUE [noise SD] [drift RATE] [shape]...`",
         "changes a sensor-world signal from now on, with the clauses of its world line (`daily`, `tide`, `cycle`, "
         "`step`; a step's `+T` counts from this line), e.g. `set battery 5.2`, `set ph 7.85 daily 0.02 peak 15:00`, "
         "`set eo_int_25c -1.40 drift -0.0001/d`"},
        {"series", "`FILE [SIGNAL=COLUMN]...`",
         "plays a CSV file back from now on, as the world file's `series` line (FILE from the current directory)"},
        {"fault",
         "`adc-iso no-drdy`, `adc-noniso no-drdy`, `adc-onchip no-complete`, `ctd silent` or `ctd no-eol`, each "
         "optionally followed by `off`; or `clear`",
         "injects that fault, ends it (`off`), or ends all (`clear`)"},
    };
    // The names in the table must match those run_words compares, since the handler passes its
    // name on as the verb.
    for (const auto &v : kVerbs) {
        const std::string name = v.name;
        verbs.push_back(word_verb(w, v.name, v.syntax, v.help,
                                  [this, name](World &, const ScenarioLine &line, bool run, std::string *error) {
                                      return run_words(name, line.args, run, error);
                                  }));
    }
}

const char *FrontendDevices::usage() const {
    return "  --world FILE         the sensor world from FILE instead of BOARD/world.txt\n";
}

bool FrontendDevices::option(int argc, char **argv, int *i, std::string *error) {
    if (std::strcmp(argv[*i], "--world") != 0) return false;
    // The result is not needed: the option is claimed either way, and a missing FILE shows in
    // error.
    option_value(argc, argv, i, "FILE", &world_file_, error);
    return true;
}

bool FrontendDevices::setup(const SimOptions &opt, bool, std::string *error) {
    // A new world starts without the clock callback, so it is installed again on each setup,
    // before any file is parsed.
    sensors = SensorWorld();
    // The world's clock is the board's RTC, its count below 2000 read as the
    // next era as the firmware reads it.
    sensors.clock = [this](SimTime t) {
        // kEra is 2^32, one wrap of a 32-bit count of seconds. A count of 100 becomes 4294967396,
        // while 3155673600 or more is kept, so time runs on smoothly across the wrap.
        constexpr double kEra = 4294967296.0, k2000 = 3155673600.0;
        const double s = double(world_.hib.rtc_ns_at(t)) / 1e9;
        return s < k2000 ? s + kEra : s;
    };
    faults = FrontendFaults();
    const std::string path = world_file_.empty() ? opt.board_dir + "/world.txt" : world_file_;
    std::ifstream in(path);
    if (!in) {
        // Only a file named by the user has to exist. A missing world.txt in the board directory
        // is written with the default text instead, and this run goes on with the newly
        // constructed world without parsing it.
        if (!world_file_.empty()) {
            *error = "--world: cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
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
    // The parser also gets the file's directory: "boards/a/world.txt" gives "boards/a", and a bare
    // file name gives ".".
    const size_t slash = path.rfind('/');
    if (!sensors.parse(text.str(), &why, slash == std::string::npos ? "." : path.substr(0, slash))) {
        *error = path + " " + why;
        return false;
    }
    return true;
}
// The CTD's sample line from the sensor world and the RTC.
std::string FrontendDevices::ctd_sample() const {
    // A fixed table keeps the month names in English whatever the locale, which strftime would
    // not.
    static const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const SimTime now = world_.sched.now();
    struct tm t;
    rtc_gmtime(world_.hib.rtc_seconds(), &t);
    char line[128];
    // The signals use simulated time and the date uses the RTC, so setting the RTC changes the
    // stamp. No line end is added here because CtdModel appends it, or leaves it out for the
    // no-eol fault.
    std::snprintf(line, sizeof line, "%8.4f, %8.5f, %8.4f, %02d %s %04d, %02d:%02d:%02d",
                  sensors.value(SIG_CTD_TEMPERATURE, now), sensors.value(SIG_CTD_CONDUCTIVITY, now),
                  sensors.value(SIG_CTD_SALINITY, now), t.tm_mday, kMonths[t.tm_mon % 12], t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return line;
}

// A board line (chip/board_pins.h) as the outside world sees it, and an
// input line driven from outside.
static bool level(Board *b, BoardPin p) { return b->gpio(board_pin_port(p)).level(board_pin_number(p)); }
static void drive_input(Board *b, BoardPin p, bool high) {
    b->gpio(board_pin_port(p)).set_input(board_pin_number(p), high);
}

// Volts at an isolated converter input, given the multiplexer route.
double FrontendDevices::iso_input(int ain) const {
    const SimTime now = world_.sched.now();
    const SensorWorld &s = sensors;
    // The multiplexer is steered by the converter's own GPIO outputs, so the route follows what
    // the firmware wrote to that converter. Any negative value means no route, as does a missing
    // converter.
    const int route = iso ? adg1609_route(iso->gpio_levels()) : -1;
    switch (ain) {
    case 0: return s.value(SIG_THERMISTOR, now);
    // Adding route to SIG_AIN1_R0 needs the routed signals to be numbered consecutively in route
    // order; the same holds for SIG_AIN5_R0.
    case 1: return route < 0 ? s.value(SIG_AIN1_OPEN, now) : s.value(SIG_AIN1_R0 + route, now);
    case 2: return s.value(SIG_AIN2, now);
    case 3: return s.value(SIG_AIN3, now);
    case 4: return s.value(SIG_AIN4, now);
    // The battery shows only with no route selected: 11 V gives 1 V here. With a route, the signal
    // is taken as pin volts without scaling.
    case 5: return route < 0 ? elec::iso_battery_pin(s.value(SIG_ISO_BATTERY, now)) : s.value(SIG_AIN5_R0 + route, now);
    case 7: return s.value(SIG_AIN7, now);
    default: return 0.0;  // AIN6: the isolated ground
    }
}

// Volts at a non-isolated converter input: controller temperature on AIN2
// and pressure on AIN3, both against AIN7 (ground).
double FrontendDevices::noniso_input(int ain) const {
    const SimTime now = world_.sched.now();
    // At 10 C this is 0.48 + 0.156 = 0.636 V; on the pressure input 10 dbar gives (0.5 + 0.58) *
    // 0.3125 = 0.3375 V.
    if (ain == 2) return elec::controller_temp_pin(sensors.value(SIG_CONTROLLER_TEMP, now));
    if (ain == 3) return elec::pressure_pin(sensors.value(SIG_PRESSURE, now));
    return 0.0;
}

// Volts at an on-chip ADC input (ain -1: the processor's temperature sensor);
// the battery divider needs PM6, the other board sensors PM7.
double FrontendDevices::onchip_input(int ain) const {
    const SimTime now = world_.sched.now();
    const SensorWorld &s = sensors;
    // The supply lines are read at each conversion, so a sensor switched off gives 0 V at once.
    // board_ must be set, which holds while a board is attached.
    const bool vbat_monitor = level(board_, BOARD_VBAT_MONITOR);
    const bool sensors_on = level(board_, BOARD_SENSOR_SUPPLY);
    switch (ain) {
    // Needs no supply line, being inside the processor. At 25 C it gives (147.5 - 25) / 75 = 1.633
    // V.
    case -1: return elec::chip_temp_sensor(s.value(SIG_CHIP_TEMP, now));
    case BOARD_BATTERY_SENSE.channel: return vbat_monitor ? elec::battery_pin(s.value(SIG_BATTERY, now)) : 0.0;
    case BOARD_PRESSURE_SENSE.channel:
        // Uses the same signal as the non-isolated converter's pressure input, so both paths
        // report one physical pressure.
        return sensors_on ? elec::onchip_pressure_pin(s.value(SIG_PRESSURE, now)) : 0.0;
    case BOARD_HUMIDITY_SENSE.channel: return sensors_on ? elec::humidity_pin(s.value(SIG_HUMIDITY, now)) : 0.0;
    case BOARD_WATER_SENSE.channel: return sensors_on ? elec::water_pin(s.value(SIG_WATER, now)) : 0.0;
    // Unpowered, the pin is at 0 V and not at the 0.424 V that stands for 0 C.
    case BOARD_BOARD_TEMP_SENSE.channel: return sensors_on ? elec::board_temp_pin(s.value(SIG_BOARD_TEMP, now)) : 0.0;
    default: return 0.0;
    }
}

// Whether every one of the lines has its peripheral function selected.
static bool functions_selected(Board *b, std::initializer_list<BoardFuncPin> lines) {
    for (const BoardFuncPin &f : lines) {
        GpioModel &port = b->gpio(board_pin_port(f.pin));
        const int pin = board_pin_number(f.pin);
        // The pin needs its alternate function enabled and the right one chosen. PCTL holds four
        // bits per pin, so pin 5 is in bits 20 to 23; only the low four bits of the function
        // constant are compared.
        if (!((port.afsel() >> pin) & 1) || ((port.pctl() >> (4 * pin)) & 0xF) != (f.function & 0xF)) return false;
    }
    return true;
}

void FrontendDevices::attach(Board &b) {
    board_ = &b;
    Scheduler &sched = world_.sched;
    // Each model needs its own owner number: CtdModel cancels everything under its owner when its
    // power changes, which would also stop a converter sharing the number.
    for (int &owner : owners_) owner = sched.new_owner();
    Board *bp = &b;

    Ads1248Model::Wiring iso_wiring;
    iso_wiring.powered = [bp] { return level(bp, BOARD_ISO_SUPPLY); };
    iso_wiring.cs_asserted = [bp] {
        // A pin that is low but not yet configured as an output does not count as selecting the
        // converter.
        return bp->gpio(board_pin_port(BOARD_ISO_CS)).is_output(board_pin_number(BOARD_ISO_CS)) &&
               !level(bp, BOARD_ISO_CS);
    };
    iso_wiring.bus_ready = [bp] { return functions_selected(bp, {BOARD_ISO_SPI_CLK, BOARD_ISO_SPI_RX, BOARD_ISO_SPI_TX}); };
    iso_wiring.start_pin = [bp] { return level(bp, BOARD_ISO_START); };
    iso_wiring.reset_pin = [bp] { return level(bp, BOARD_ISO_RESET); };
    iso_wiring.drdy = [bp](bool high) { drive_input(bp, BOARD_ISO_DRDY, high); };
    // The input callbacks capture this and look the signals up on each call, so a "set" line
    // affects the next conversion without rebuilding the model.
    iso_wiring.ain = [this](int ain) { return iso_input(ain); };
    iso_wiring.no_drdy = [this] { return faults.iso_no_drdy; };
    iso = std::make_unique<Ads1248Model>(sched, owners_[0], iso_wiring);
    b.ssi(BOARD_ISO_SSI).attach(iso.get());

    Ads1248Model::Wiring non;
    non.powered = [bp] { return level(bp, BOARD_NONISO_SUPPLY); };
    // There is no chip select callback here: the select line is the SSI's own frame signal, so its
    // pin function is checked along with the clock and data.
    non.bus_ready = [bp] {
        return functions_selected(bp, {BOARD_NONISO_SPI_TX, BOARD_NONISO_SPI_RX, BOARD_NONISO_SPI_CLK, BOARD_NONISO_SPI_FSS});
    };
    non.start_pin = [bp] { return level(bp, BOARD_NONISO_START); };
    non.reset_pin = [bp] { return level(bp, BOARD_NONISO_RESET); };
    non.drdy = [bp](bool high) { drive_input(bp, BOARD_NONISO_DRDY, high); };
    non.ain = [this](int ain) { return noniso_input(ain); };
    non.no_drdy = [this] { return faults.noniso_no_drdy; };
    noniso = std::make_unique<Ads1248Model>(sched, owners_[1], non);
    b.ssi(BOARD_NONISO_SSI).attach(noniso.get());

    CtdModel::Wiring ctd_wiring;
    // The CTD needs both switches, and one of them is shared, so turning off either cuts its
    // power.
    ctd_wiring.powered = [bp] { return level(bp, BOARD_CTD_PORT.supply) && level(bp, BOARD_CTD_PORT.shared_supply); };
    ctd_wiring.send = [bp](uint8_t byte) { bp->uart(BOARD_CTD_PORT.uart).receive(byte); };
    ctd_wiring.sample = [this] { return ctd_sample(); };
    ctd_wiring.silent = [this] { return faults.ctd_silent; };
    ctd_wiring.no_line_end = [this] { return faults.ctd_no_eol; };
    ctd = std::make_unique<CtdModel>(sched, owners_[2], ctd_wiring);
    b.uart(BOARD_CTD_PORT.uart).on_transmit = [this](uint8_t byte) {
        // The callback belongs to the board and can outlive the model that detach destroys, hence
        // the test. The handlers in changed guard against the same case.
        if (ctd) ctd->received(byte);
    };

    b.adc.input_volts = [this](int ain) { return onchip_input(ain); };
    // A fault injected while no board was attached takes effect from this boot on.
    b.adc.fault_no_complete = faults.onchip_no_complete;

    // Every pin that powers, starts, resets or selects a device.
    auto changed = [this](uint8_t, uint8_t) {
        // A port callback does not say which device is concerned, so all three re-read their
        // lines. For the CTD this costs nothing when its supply is unchanged, as power_changed
        // then returns early.
        if (iso) iso->pins_changed();
        if (noniso) noniso->pins_changed();
        if (ctd) ctd->power_changed();
    };
    std::string ports;
    // Many of these pins can share a port, so the letters are collected without repeats; otherwise
    // one edge would run the handler once for each listed pin. A device pin added to the wiring
    // must be listed here too, or its changes may go unnoticed.
    for (BoardPin p : {BOARD_ISO_SUPPLY, BOARD_ISO_CS, BOARD_ISO_SPI_CLK.pin, BOARD_ISO_SPI_RX.pin,
                       BOARD_ISO_SPI_TX.pin, BOARD_ISO_START, BOARD_ISO_RESET, BOARD_NONISO_SUPPLY,
                       BOARD_NONISO_SPI_TX.pin, BOARD_NONISO_SPI_RX.pin, BOARD_NONISO_SPI_CLK.pin,
                       BOARD_NONISO_SPI_FSS.pin, BOARD_NONISO_START, BOARD_NONISO_RESET, BOARD_CTD_PORT.supply,
                       BOARD_CTD_PORT.shared_supply})
        if (ports.find(board_pin_port(p)) == std::string::npos) ports += board_pin_port(p);
    // Registers the handlers in port order, independent of the order of the pin list.
    std::sort(ports.begin(), ports.end());
    for (char port : ports) b.gpio(port).on_change(changed);
}

// The board is gone: its devices lose power with it; their events go and
// their counters join the totals.
void FrontendDevices::detach() {
    for (int &owner : owners_) {
        // Must come before the models are destroyed, since their scheduled events hold pointers to
        // them. Owner 0 means none, so a detach without an attach cancels nothing.
        if (owner) world_.sched.cancel_owner(owner);
        owner = 0;
    }
    // The counters live in the models and would be lost at the resets below.
    if (iso) iso_conversions_ += iso->conversions;
    if (noniso) noniso_conversions_ += noniso->conversions;
    if (ctd) ctd_samples_ += ctd->samples;
    iso.reset();
    noniso.reset();
    ctd.reset();
    board_ = nullptr;
}

void FrontendDevices::stats(std::ostream &out) const {
    // Adds the running board's counts to those of earlier boots, so the figures are complete both
    // during a boot and between boots.
    out << "  \"frontend\": {\"iso_conversions\": " << iso_conversions_ + (iso ? iso->conversions : 0)
        << ", \"noniso_conversions\": " << noniso_conversions_ + (noniso ? noniso->conversions : 0)
        << ", \"ctd_samples\": " << ctd_samples_ + (ctd ? ctd->samples : 0) << "},\n";
}
