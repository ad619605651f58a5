// Console scenarios: a small line language run against the simulated board
// in simulated time.
//
//   send "TEXT"               bytes (C escapes \r \n \t \xHH \\ \") sent at the console's line rate
//   expect "TEXT" [within T]  wait until the output after the previous match contains TEXT (default 60 s)
//   idle T                    let T of simulated time pass with no input
//   power-cycle               main power off and on; battery-backed state is kept
//   baud N|auto               the terminal's line rate (auto: always the UART's); at another
//                             rate than the UART's, bytes both ways arrive garbled
//   hibernation refuse|accept  the hibernation module ignores (or obeys) requests
//   eeprom-fault init|program|off   the EEPROM reports an error at initialisation, or
//                             refuses to program, from now on
//   expect-clock "YYYY-MM-DD HH:MM:SS" [within T]   the RTC reads that time, or up to T
//                             (default 1 s) later, now
//   setting NAME VALUE        a field of the configuration record stored in the EEPROM (a
//                             number, or a quoted text), as written from outside the chip;
//                             the firmware reads it at its next reset. Settings at the head
//                             of a scenario are stored before the power-up.
//   set NAME VALUE [noise SD] [drift RATE] [shape]...   a sensor-world signal (board/world.txt)
//                             from now on, with its daily, tide, cycle and step clauses
//   series FILE [SIGNAL=COLUMN]...   plays a CSV file of the signals back from now on
//   fault adc-iso no-drdy | adc-noniso no-drdy | adc-onchip no-complete | ctd silent | ctd no-eol
//                             injects a front-end fault; 'fault ... off' ends one, 'fault clear' all
//
// T is a number of seconds, or a number with suffix ms, s, m, h or d. Blank lines
// and lines starting with # are ignored.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/scheduler.h"

struct ScenarioLine {
    int number = 0;
    std::string verb;
    std::string text;             // send/expect text, or the words of other verbs
    std::vector<std::string> args;
    SimTime duration = 0;
};

class World;

// Parses a scenario, checking the lines of the world's device groups without
// running them; on error returns false with "line N: message" in error.
bool scenario_parse(World &w, const std::string &source, std::vector<ScenarioLine> *out, std::string *error);
bool parse_duration(const std::string &text, SimTime *out);
// The white-space separated words of a line.
std::vector<std::string> scenario_words(const std::string &s);
bool unescape(const std::string &quoted, std::string *out);

// Handlers for the lines the device groups add (sensor world, faults, the
// card), kept in World::verbs. A handler returns false with an error message
// when the line's arguments are wrong; it is called once at parse time with
// run=false to check the line and once at run time with run=true.
using ScenarioVerb = std::function<bool(World &, const ScenarioLine &, bool run, std::string *error)>;

class ScenarioRunner {
public:
    ScenarioRunner(World &w, std::vector<ScenarioLine> lines) : world_(w), lines_(std::move(lines)) {}
    void start();

private:
    void step();
    void check_expect();
    void fail(const ScenarioLine &line, const std::string &what);
    void apply_setting(const ScenarioLine &line);

    World &world_;
    std::vector<ScenarioLine> lines_;
    size_t next_ = 0;
    size_t match_from_ = 0;
    bool waiting_expect_ = false;
    Scheduler::Handle timeout_ = 0;
};
