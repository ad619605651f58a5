// The SD card on SSI0.
#include "device_group.h"

static bool option(int, char **, int *) { return false; }
static void register_verbs() {}
static bool setup(World &, const SimOptions &, bool, std::string *) { return true; }
static void attach(World &, Board &) {}
static void save(World &, const SimOptions &) {}
static void stats(World &, std::ostream &) {}

const DeviceGroup &card_devices() {
    static const DeviceGroup group = {"", option, register_verbs, setup, attach, save, stats};
    return group;
}
