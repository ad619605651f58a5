// Scenario lines that set fields of the stored configuration record by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/eeprom_map.h"
#include "base/settings.h"
#include "base/stored_record.h"
#include "base/sysdata.h"
#include "scenario/scenario.h"
#include "program/sim_setup.h"
#include "board/world.h"
#include "program/board_devices.h"

namespace {

// Each line is parsed on its own and only acceptance is compared; no runner is started, so nothing
// is stored. The parser's message is printed just when the outcome differs.
TEST(ScenarioSetting, LinesAreCheckedWhenParsed) {
    struct Case {
        const char *line;
        bool ok;
    };
    // Several cases come in pairs around a limit: nine characters of user pass and ten do not,
    // Vint_gain takes 32 but not 64. The doubled backslashes put the escape itself, such as \x01
    // spelled out, into the scenario line, not the raw byte.
    const Case cases[] = {
        {"setting sampling_period 60", true},
        {"setting fileName \"X.TXT\"", true},
        {"setting low_batt_volt 5.5", true},
        {"setting output 2", true},
        {"setting baud_rate 9600", true},
        {"setting user \"ABCDEFGHI\"", true},
        {"setting user \"ABCDEFGHIJ\"", false},  // ten characters do not fit with the terminator
        {"setting sampling_period 3601", false},
        {"setting sampling_period 1.5", false},
        {"setting sampling_period", false},
        {"setting fileName X.TXT", false},
        {"setting fileName \"X.TXT", false},
        {"setting low_batt_volt many", false},
        {"setting volcano 1", false},
        {"setting Vint_gain 64", false},
        {"setting Vint_gain 32", true},
        {"setting data_cfg 1111111111111111111110", true},
        {"setting data_cfg 111", false},
        // The data file: a name the card can take as it, nothing else.
        {"setting fileName \"data_2.csv\"", true},
        {"setting fileName \"deployment1.txt\"", false},
        {"setting fileName \"my file.csv\"", false},
        {"setting fileName \"*.*\"", false},
        {"setting fileName \"../../..\"", false},
        {"setting fileName \"DATA.\"", false},
        {"setting fileName \"D\\x01.TXT\"", false},
        {"setting fileName \"D\\xe9.TXT\"", false},
        {"setting fileName \"\"", false},
        {"setting fileName \"Snapshot.TXT\"", false},
        {"setting fileName \"error.txt\"", false},
    };
    World world;
    BoardDevices devices(world);
    world.settings.load(kSettingFields, kSettingFieldCount);
    for (const Case &c : cases) {
        // Fresh for each case, so neither lines nor a message carry over from the one before.
        std::vector<ScenarioLine> lines;
        std::string err;
        EXPECT_EQ(scenario_parse(ScenarioVerbs(world, world.devices()), std::string(c.line) + "\n", &lines, &err), c.ok) << c.line << ": " << err;
    }
}

// The settings a load would take: the newer of the two checked copies.
systemData stored(const std::vector<uint8_t> &eeprom) {
    uint32_t revision;
    bool damaged;
    // A negative pick means that neither copy is whole. The check is an EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    const int pick = stored_image_newest(kSettingsPlace, eeprom.data(), &revision, &damaged);
    EXPECT_GE(pick, 0) << "a whole copy";
    systemData rec;
    // After a failed pick copy 0 is read instead, which keeps the index valid while the test goes
    // on to report.
    std::memcpy(&rec, &eeprom[kSettingsPlace.copy_address[pick < 0 ? 0 : pick]], sizeof rec);
    return rec;
}

TEST(ScenarioSetting, SettingsAtTheHeadAreStoredBeforePowerUp) {
    char tmpl[] = "/tmp/corvanel-setting-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    World world;
    BoardDevices devices(world);
    world.settings.load(kSettingFields, kSettingFieldCount);
    SimOptions opt;
    opt.board_dir = dir;
    std::string err;
    ASSERT_TRUE(sim_setup_board(world, opt, sysdata_factory_defaults, false, &err)) << err;
    // Taken before the scenario starts, as the baseline for both the changed and the untouched
    // fields.
    const systemData factory = stored(world.eeprom.bytes);

    std::vector<ScenarioLine> lines;
    const ScenarioVerbs verbs(world, world.devices());
    // The idle line divides the settings: the four before it are due at the start, pumpon_time
    // only after 1 s of simulated time.
    ASSERT_TRUE(scenario_parse(verbs,
                               "# a comment is no line\n"
                               "setting sampling_period 60\n"
                               "setting fileName \"X.TXT\"\n"
                               "setting low_batt_volt 5.5\n"
                               "setting output 2\n"
                               "idle 1s\n"
                               "setting pumpon_time 0\n",
                               &lines, &err))
        << err;
    ScenarioRunner runner(world, verbs, lines);
    runner.start();  // nothing has run in simulated time yet

    // Starting from the factory record makes the memcmp below also prove that no other field
    // moved.
    systemData want = factory;
    want.sampling_period = 60;
    // The whole array is cleared because memcmp also sees the bytes after the terminator, and
    // strcpy writes only six.
    std::memset(want.fileName, 0, sizeof want.fileName);
    std::strcpy(want.fileName, "X.TXT");
    want.low_batt_volt = 5.5f;
    want.output = VERBOSE;
    const systemData now = stored(world.eeprom.bytes);
    EXPECT_EQ(std::memcmp(&want, &now, sizeof want), 0);
    // Storing the head's settings must not count as programming by the simulated EEPROM.
    EXPECT_EQ(world.eeprom.programs(), 0u);
    // The board's file holds them too.
    std::ifstream file(dir + "/eeprom.bin", std::ios::binary);
    const std::vector<uint8_t> on_disk{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(on_disk, world.eeprom.bytes);

    // A later one is stored when its line runs.
    world.sched.run_until(500 * kMs);
    EXPECT_EQ(stored(world.eeprom.bytes).pumpon_time, factory.pumpon_time);
    // The time is absolute: 500 ms lay before the end of the idle second, 2 s lies past it.
    world.sched.run_until(2 * kSec);
    EXPECT_EQ(stored(world.eeprom.bytes).pumpon_time, 0u);
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
