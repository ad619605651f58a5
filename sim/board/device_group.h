// A group of outside devices wired to the simulated board (the SD card; the
// sensor front ends, the sensor world and the instruments). The World owns
// one of each; a group keeps all its state in itself and plugs into the
// simulator through these hooks.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "board/scenario_line.h"

class Board;
class World;

// The board directory and the simulator's options that the groups read.
struct SimOptions {
    std::string board_dir = "board";
    bool blank_eeprom = false;
    bool trace = false;
    bool skip_idle = true;  // the ARM image's idle loops skipped (exactly)
};

class DeviceGroup {
public:
    virtual ~DeviceGroup() = default;
    // Option lines for --help (may be empty).
    virtual const char *usage() const { return ""; }
    // Takes the option at argv[*i] (advancing *i over its value); false if not
    // its own. A malformed option of its own gives the reason in *error.
    virtual bool option(int argc, char **argv, int *i, std::string *error) {
        (void)argc, (void)argv, (void)i, (void)error;
        return false;
    }
    // Adds the group's scenario verbs to the table.
    virtual void add_verbs(World &w, std::vector<ScenarioVerb> &verbs) { (void)w, (void)verbs; }
    // Creates or opens the group's files in the board directory.
    virtual bool setup(const SimOptions &opt, bool realtime, std::string *error) = 0;
    // Wires the devices to a freshly reset board; detach() unwires them when
    // that board goes (power loss, hibernation).
    virtual void attach(Board &b) = 0;
    virtual void detach() {}
    // Saves persistent state (called after every boot and at exit).
    virtual void save(const SimOptions &opt) { (void)opt; }
    // Writes extra JSON members (each as "  \"name\": value,\n") for --stats.
    virtual void stats(std::ostream &out) const { (void)out; }
};
