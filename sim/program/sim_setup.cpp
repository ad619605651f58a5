/*
 * Loads a board's persistent state from its directory and writes it back. Setup makes the
 * directory, opens the EEPROM image, restores or starts the hibernation clock and then sets up the
 * device groups; the first failure ends it with the reason in *error and the later steps undone.
 * Saving adds a saved_at line to the hibernation text, from which the next setup works out how
 * long the clock ran on. Options, usage text and statistics go through the device groups in the
 * order of w.devices().
 */
#include "program/sim_setup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "board/board.h"
#include "runtime/board_files.h"
#include "board/device_group.h"
#include "base/calendar.h"
#include "chip/tm4c123.h"
#include "board/world.h"

// Offers the option to the groups in turn and stops at the first that claims it, so an option
// known to two groups goes to the earlier one.
bool sim_extra_option(World &w, int argc, char **argv, int *i, std::string *error) {
    for (DeviceGroup *g : w.devices())
        if (g->option(argc, argv, i, error)) return true;
    return false;
}

std::string sim_extra_usage(const World &w) {
    std::string text;
    for (const DeviceGroup *g : w.devices()) text += g->usage();
    return text;
}

// Makes one level only, so the parent must exist. A name that is already there counts as success,
// which lets later runs reuse the directory.
static bool make_dir(const std::string &dir, std::string *error) {
    if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) return true;
    *error = "cannot create board directory " + dir + ": " + std::strerror(errno);
    return false;
}

// A saved hibernation state: one "KEY NUMBER" per line, an rtc line among them.
static bool check_hibernate_text(const std::string &path, const std::string &text, std::string *error) {
    static const char *const keys[] = {"rtc", "ctl", "match", "im", "ris", "trim", "saved_at"};
    std::istringstream lines(text);
    std::string line;
    int n = 0;
    bool rtc = false;
    while (std::getline(lines, line)) {
        n++;
        std::istringstream words(line);
        std::string key, value, extra;
        // The third word catches trailing text: "rtc 5 x" sets extra and is refused. A blank line
        // leaves key empty, which is not a known key.
        words >> key >> value >> extra;
        bool known = false;
        for (const char *k : keys) known = known || key == k;
        if (!known || value.empty() || value.find_first_not_of("0123456789") != std::string::npos || !extra.empty() ||
            value.size() > 19) {
            *error = path + " line " + std::to_string(n) + ": not a saved hibernation state (\"" + line +
                     "\"); remove the file to start the clock afresh";
            return false;
        }
        rtc = rtc || key == "rtc";
    }
    if (!rtc) {
        *error = path + (n == 0 ? " is empty" : " has no rtc line") + "; remove the file to start the clock afresh";
        return false;
    }
    return true;
}

bool sim_setup_board(World &w, const SimOptions &opt, void (*factory)(systemData *), bool realtime,
                     std::string *error) {
    if (!make_dir(opt.board_dir, error)) return false;
    std::vector<uint8_t> record;
    if (factory) {
        systemData rec;
        factory(&rec);
        record = settings_copy_bytes(rec, 1);
    }
    struct stat st;
    const std::string eeprom_path = opt.board_dir + "/eeprom.bin";
    // Tested before open, so a file of the wrong length is refused and left as it was. A missing
    // file makes stat fail and goes on to open.
    if (stat(eeprom_path.c_str(), &st) == 0 && st.st_size != EEPROM_BYTES) {
        *error = eeprom_path + " is " + std::to_string((long long)st.st_size) + " bytes, not " +
                 std::to_string(EEPROM_BYTES) + "; remove it for a factory EEPROM";
        return false;
    }
    if (!w.eeprom.open(opt.board_dir + "/eeprom.bin", opt.blank_eeprom, record)) {
        *error = "cannot create " + opt.board_dir + "/eeprom.bin";
        return false;
    }
    const std::string hib_path = opt.board_dir + "/hibernate.txt";
    std::ifstream hib(hib_path);
    if (hib) {
        std::stringstream text;
        text << hib.rdbuf();
        if (!check_hibernate_text(hib_path, text.str(), error)) return false;
        // The battery kept the clock running while the simulator was not:
        // in real time, add the wall time since the state was saved.
        long long saved_at = 0;
        std::string line;
        std::istringstream lines(text.str());
        // The last saved_at line wins; 9 is the length of the prefix with its space.
        while (std::getline(lines, line))
            if (line.rfind("saved_at ", 0) == 0) saved_at = std::atoll(line.c_str() + 9);
        // Saved at 1000 and started at 1600 in real time, the clock gains 600 seconds. A host
        // clock that was set back gives a negative difference, which the load below turns into 0.
        const long long elapsed = (realtime && saved_at > 0) ? (long long)time(nullptr) - saved_at : 0;
        w.hib.load(text.str(), elapsed > 0 ? elapsed : 0);
    } else {
        // A new board's clock starts at the host's local time.
        const time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        w.hib.set_rtc(rtc_mktime(&local));
    }
    for (DeviceGroup *g : w.devices())
        if (!g->setup(opt, realtime, error)) return false;
    return true;
}

void sim_save_board(World &w, const SimOptions &opt) {
    std::string error;
    // Failures are printed, not returned, so one file that cannot be written does not keep the
    // rest from being saved.
    if (!w.eeprom.save(&error)) std::fprintf(stderr, "corvanel-sim: %s\n", error.c_str());
    // Setup looks for saved_at at the start of a line, so the text from save() has to end with a
    // newline.
    const std::string hib = w.hib.save() + "saved_at " + std::to_string((long long)time(nullptr)) + "\n";
    if (!replace_file(opt.board_dir + "/hibernate.txt", hib, &error)) std::fprintf(stderr, "corvanel-sim: %s\n", error.c_str());
    else w.hib.saved();
    for (DeviceGroup *g : w.devices()) g->save(opt);
}

std::string sim_stats_json(World &w) {
    std::ostringstream extra;
    for (const DeviceGroup *g : w.devices()) g->stats(extra);
    return w.stats.json(w.eeprom.programs(), extra.str());
}
