// Names that the card's checker refuses are refused where they are made: a
// control byte, or DEL (which many terminals send for Backspace), anywhere in
// a name given to mkdir, mv (within a directory and into another one), a file
// creation or a YMODEM receive (yr) makes nothing, writes nothing on the card
// and nothing in the EEPROM, and fsck.fat -n finds the volume as it was. The
// symbols a short name may hold still make entries fsck.fat accepts.
#include <string.h>

#include "base/sysdata.h"
#include "storage/ymodem.h"
#include "tests/storage/fat_tools.h"
#include "tests/storage/ymodem_line.h"

using namespace fat_tools;

namespace {

class FatNames : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_FAT_TOOLS();
        img_ = make_image(GetParam(), "names");
        mount(img_);
        ASSERT_EQ(f_mkdir("/SUB"), FR_OK);
        ASSERT_EQ(ff_write("/F.TXT", "f"), FR_OK);
        unmount();
        systemData s = settings();
        strcpy(s.fileName, "DATA.TXT");
        settings_replace(s);
    }
    Image img_;
};

// What each way of making a name gives for `name`: the FAT result, or for a
// receive FR_OK when the file arrived and FR_NO_FILE when it did not.
struct Maker {
    const char *what;
    FRESULT (*make)(const std::string &name);
};

const Maker kMakers[] = {
    {"mkdir", [](const std::string &n) { return f_mkdir(("/" + n).c_str()); }},
    {"mkdir in a directory", [](const std::string &n) { return f_mkdir(("/SUB/" + n).c_str()); }},
    {"mv within a directory", [](const std::string &n) { return f_rename("/F.TXT", ("/" + n).c_str()); }},
    {"mv into a directory", [](const std::string &n) { return f_rename("/F.TXT", ("/SUB/" + n).c_str()); }},
    {"file creation", [](const std::string &n) { return ff_write("/SUB/" + n, "new"); }},
    {"yr",
     [](const std::string &n) {
         ymodem_line::script_transfer(n, "received");
         ymodem_line::rewind();
         char *argv[] = {nullptr};
         ymodem_receive(0, argv);
         FRESULT r;
         const std::string got = ff_read("/" + n, &r);
         return r == FR_OK && got == "received" ? FR_OK : FR_NO_FILE;
     }},
};

TEST_P(FatNames, ControlBytesAndDelMakeNothing) {
    const unsigned char bad[] = {0x01, 0x08, 0x09, 0x0A, 0x1B, 0x1F, 0x7F};
    const char *const forms[] = {"%cNAME", "NA%cME", "NAME.T%c"};
    const std::string before = slurp(img_.path);
    const std::vector<uint8_t> eeprom = file_disk::eeprom();
    for (const unsigned char b : bad) {
        for (const char *form : forms) {
            char name[16];
            snprintf(name, sizeof name, form, b);
            for (const Maker &m : kMakers) {
                SCOPED_TRACE(::testing::Message() << m.what << " of " << form << " with byte " << unsigned(b));
                mount(img_);
                const FRESULT r = m.make(name);
                EXPECT_EQ(r, strcmp(m.what, "yr") == 0 ? FR_NO_FILE : FR_INVALID_NAME);
                EXPECT_EQ(file_disk::stats().writes, 0u);
                EXPECT_EQ(ff_list("/"), (std::vector<std::string>{"SUB/", "F.TXT"}));
                EXPECT_EQ(ff_list("/SUB"), std::vector<std::string>{});
                unmount();
            }
        }
    }
    EXPECT_TRUE(slurp(img_.path) == before);
    EXPECT_EQ(file_disk::eeprom(), eeprom);
    std::string out;
    EXPECT_EQ(fsck(img_, &out), 0) << out;
}

// The symbols a short name may hold, as the first byte, in the middle and in
// the extension, through every way of making a name: fsck.fat and mtools
// find each entry under its name.
TEST_P(FatNames, SymbolsAShortNameMayHoldAreTaken) {
    const char symbols[] = "!#$%&'()-@^_`{}~";
    std::vector<std::string> made;
    int n = 0;
    for (const char *s = symbols; *s; s++, n++) {
        const Maker &m = kMakers[size_t(n) % std::size(kMakers)];
        const std::string name = std::string(1, *s) + "N" + std::to_string(n) + *s + "." + *s;
        SCOPED_TRACE(::testing::Message() << m.what << " of " << name);
        mount(img_);
        if (strncmp(m.what, "mv", 2) == 0) {
            ASSERT_EQ(ff_write("/F.TXT", "f"), FR_OK);
        }
        EXPECT_EQ(m.make(name), FR_OK);
        unmount();
        made.push_back(name);
    }
    std::string out;
    EXPECT_EQ(fsck(img_, &out), 0) << out;
    const std::string listing = sh("mdir -b -/ " + img_.mt() + " ::/");
    for (const std::string &name : made) {  // a directory is listed with a "/" after its name
        const bool listed = listing.find("/" + name + "\n") != std::string::npos ||
                            listing.find("/" + name + "/\n") != std::string::npos;
        EXPECT_TRUE(listed) << name << " in\n" << listing;
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatNames, ::testing::Values(Kind::Fat12, Kind::Fat32),
                         [](const ::testing::TestParamInfo<Kind> &i) { return kind_name(i.param); });

}  // namespace
