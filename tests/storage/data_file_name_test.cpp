// The settings' rule for the data file's name against the card layer: every
// name the rule accepts is one file that the FAT module creates, finds again
// in any case and lists as other FAT implementations read it; no name the
// module refuses gets through the rule.
#include <string.h>

#include <set>

#include "base/settings.h"
#include "tests/storage/fat_tools.h"

using namespace fat_tools;

namespace {

class DataFileName : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_FAT_TOOLS();
        img_ = make_image(Kind::Fat16);
        mount(img_);
    }
    void TearDown() override { unmount(); }
    Image img_;
};

bool accepted(const std::string &name) { return data_file_name_refusal(name.data(), name.size()) == nullptr; }

std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

TEST_F(DataFileName, EveryAcceptedNameIsOneFileOfTheCard) {
    std::vector<std::string> names = {"A", "data.txt", "12345678.123", "Run-2_(b).x~1", "NOEXT", "d@t{a}.c`s"};
    // One name per byte in the middle of a name: the rule against the module.
    for (int b = 1; b < 256; b++) names.push_back(std::string("A") + char(b) + "B.TXT");
    std::set<std::string> made;
    for (const std::string &name : names) {
        FIL probe;
        if (f_open(&probe, name.c_str(), FA_READ) == FR_INVALID_NAME) {
            EXPECT_FALSE(accepted(name)) << name;
        }
        if (!accepted(name)) continue;
        ASSERT_EQ(ff_write(name, name), FR_OK) << name;
        made.insert(upper(name));
        EXPECT_EQ(ff_read(upper(name)), name) << name;
    }
    const std::vector<std::string> listed = ff_list("/");
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), made);
    unmount();
    EXPECT_EQ(fsck(img_), 0);
    const std::string dir = sh("mdir -b " + img_.mt() + " ::/");
    for (const std::string &name : made) EXPECT_NE(dir.find("::/" + name + "\n"), std::string::npos) << name << dir;
    mount(img_);
}

// The rule alone needs no card and no tool: these never skip.
TEST(DataFileNameRule, NamesThatWouldFailEveryStartOrMixWithTheUnitsFilesAreRefused) {
    const std::string bad[] = {"deployment1.txt", "my file.csv", "*.*", "../../..", std::string(79, ' '),
                               "DATA.", ".TXT", "DATA.TEXT", "A.B.C", "/DATA.TXT", "SUB/DATA.TXT",
                               std::string("\0", 1), "", "D\x7f.TXT", "D\xe9.TXT", "snapshot.txt", "SNAPSHOT.TXT",
                               "Error.txt", "error.TXT"};
    for (const std::string &name : bad) EXPECT_FALSE(accepted(name)) << name;
}

// Each byte in a name's first, middle and last place and in its extension:
// letters, digits and the short name's symbols are taken, nothing else.
TEST(DataFileNameRule, EachByteInEachPlace) {
    const std::string symbols = "!#$%&'()-@^_`{}~";
    for (int b = 0; b < 256; b++) {
        const char c = char(b);
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c != 0 && symbols.find(c) != std::string::npos);
        for (const std::string &name : {std::string(1, c) + "B.TXT", "A" + std::string(1, c) + "B.TXT",
                                        "AB" + std::string(1, c) + ".TXT", "AB.T" + std::string(1, c)})
            EXPECT_EQ(accepted(name), ok) << "byte " << b << " in " << name;
    }
}

// The lengths at their limits, and names beside the unit's own.
TEST(DataFileNameRule, LengthsAtTheirLimitsAndNamesBesideTheUnitsFiles) {
    const struct {
        const char *name;
        bool ok;
    } rows[] = {
        {"A", true},           {"12345678", true},     {"123456789", false},  {"12345678.123", true},
        {"12345678.1234", false}, {"123456789.1", false}, {"A.B", true},       {"A.", false},
        {".A", false},         {"A..B", false},        {"SNAPSHOT.TX", true},  {"SNAPSHOT.TXT", false},
        {"NAPSHOT.TXT", true}, {"SNAPSHOT", true},     {"ERROR.TXT", false},   {"eRrOr.TxT", false},
        {"ERRORS.TXT", true},  {"ERROR.TX", true},     {"ERROR", true},        {"RROR.TXT", true},
        {"SNAPSHOT.TXU", true},
    };
    for (const auto &r : rows) EXPECT_EQ(accepted(r.name), r.ok) << r.name;
    // Only the length given counts: the rule reads no further.
    EXPECT_TRUE(data_file_name_refusal("ABC.TXTX", 7) == nullptr);
    EXPECT_FALSE(data_file_name_refusal("ERROR.TXT.", 9) == nullptr);
}

}  // namespace
