// A group of outside devices wired to the simulated board (the SD card; the
// sensor front ends, the sensor world and the instruments). Each group keeps
// its own persistent state and plugs into the simulator through these hooks.
#pragma once
#include <ostream>
#include <string>

class World;
class Board;
struct SimOptions;

struct DeviceGroup {
    const char *usage;  // option lines for --help (may be empty)
    // Takes the option at argv[*i] (advancing *i over its value); false if not its own.
    bool (*option)(int argc, char **argv, int *i);
    // Adds the group's scenario lines to scenario_verbs(); called before the scenario is parsed.
    void (*register_verbs)();
    // Creates or opens the group's files in the board directory.
    bool (*setup)(World &w, const SimOptions &opt, bool realtime, std::string *error);
    // Wires the devices to a freshly reset board (called at every boot).
    void (*attach)(World &w, Board &b);
    // Saves persistent state (called after every boot and at exit).
    void (*save)(World &w, const SimOptions &opt);
    // Writes extra JSON members (each as "  \"name\": value,\n") for --stats.
    void (*stats)(World &w, std::ostream &out);
};

const DeviceGroup &card_devices();
const DeviceGroup &frontend_devices();
