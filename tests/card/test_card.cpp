// The SD card driver, the SD card services and the error log against the
// simulated card on SSI0.
//
// The firmware's statics (driver status, mounted volume) live as long as the
// process, as they do from reset on the chip; every case runs in a process of
// its own (tests/support/fresh_process_main.cpp).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "devices/card_devices.h"
#include "board/world.h"
#include "program/board_devices.h"
#include "chip/hw.h"
#include "core/board_init.h"
#include "base/calendar.h"
#include "base/sysdata.h"
#include "scenario/scenario.h"
#include "program/sim_setup.h"
#include "base/eeprom_map.h"
#include "base/stored_record.h"
#include "storage/sd_card.h"
#include "storage/diskio.h"
#include "storage/ff.h"
#include "storage/move_intent.h"
#include "tests/storage/fat_tools.h"
#include "board/world.h"

extern "C" void (*const vector_table[])(void);

namespace {

using fat_tools::sh;
using fat_tools::spit;

// Overwrites bytes of a file at `offset`.
void spit_at(const std::string &path, long offset, const std::string &data) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(data.data(), std::streamsize(data.size()));
}

// RTC seconds of a calendar time.
uint32_t rtc_at(int y, int mo, int d, int h, int mi, int s) {
    struct tm t = {};
    t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
    return rtc_mktime(&t);
}

class Card : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvanel-card-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        EXPECT_EQ(world_.unmodelled_accesses, 0u) << "register accesses no model handles (listed on stderr)";
        EXPECT_EQ(world_.unclocked_accesses, 0u) << "register accesses to unclocked peripherals (listed on stderr)";
        board_.reset();
        sh("rm -rf " + dir_);
    }

    // Sets the card up with simulator options, then brings the board up.
    void boot(std::vector<std::string> options = {}, void (*tweak)(SdCardConfig &) = nullptr) {
        std::vector<char *> argv;
        for (auto &o : options) argv.push_back(&o[0]);
        for (int i = 0; i < int(argv.size()); i++) {
            std::string error;
            ASSERT_TRUE(devices_.card.option(int(argv.size()), argv.data(), &i, &error)) << argv[i];
            ASSERT_EQ(error, "") << argv[i];
        }
        SimOptions opt;
        opt.board_dir = dir_;
        std::string error;
        // The whole board directory (EEPROM, clock, outside devices, the card among them).
        ASSERT_TRUE(sim_setup_board(world_, opt, sysdata_factory_defaults, false, &error)) << error;
        if (tweak) tweak(card().config);
        world_.hib.set_rtc(rtc_at(2016, 12, 31, 23, 59, 58));
        board_ = std::make_unique<Board>(world_);
        Board::current = board_.get();
        board_->set_vectors(vector_table);
        Init();
    }

    SdCardModel &card() { return devices_.card.card; }
    std::string image() const { return dir_ + "/sdcard.img"; }
    std::vector<uint8_t> image_sectors(uint32_t first, uint32_t count) const {
        std::vector<uint8_t> data(size_t(count) * 512);
        std::ifstream in(image(), std::ios::binary);
        in.seekg(std::streamoff(first) * 512);
        in.read(reinterpret_cast<char *>(data.data()), std::streamsize(data.size()));
        return data;
    }
    // Console output since the last call, once the UART has sent it (the
    // console port sends "\n" as "\r\n").
    std::string console() {
        const SimTime until = world_.sched.now() + 100 * kMs;
        while (world_.sched.now() < until) hw_idle();
        std::string out = world_.console.output.substr(console_seen_);
        console_seen_ = world_.console.output.size();
        return out;
    }
    // Runs a scenario line of the card group at run time.
    void scenario_line(const std::string &verb) {
        ScenarioLine line;
        line.verb = verb;
        std::string error;
        const ScenarioVerbs verbs(world_, {&devices_.card});
        ASSERT_TRUE(verbs.find(verb)->run(line, &error)) << error;
    }
    std::string file_text(const char *path) {
        FIL f;
        EXPECT_EQ(f_open(&f, path, FA_READ), FR_OK);
        std::string text(f.fsize, '\0');
        UINT n = 0;
        EXPECT_EQ(f_read(&f, &text[0], UINT(text.size()), &n), FR_OK);
        EXPECT_EQ(f_close(&f), FR_OK);
        return text.substr(0, n);
    }

    std::string dir_;
    World world_;
    BoardDevices devices_{world_};
    std::unique_ptr<Board> board_;
    size_t console_seen_ = 0;
};

// ---- Both card types through the driver ----------------------------------------

struct CardKind {
    const char *name;
    std::vector<std::string> options;
    void (*tweak)(SdCardConfig &);
    uint8_t ocr0;  // first OCR byte: power-up done, capacity bit
};

const CardKind kKinds[] = {
    {"HighCapacity", {}, nullptr, 0xC0},
    {"StandardCapacity", {"--sdsc"}, nullptr, 0x80},
    {"StandardCapacityVersion1", {"--sdsc"}, [](SdCardConfig &c) { c.version1 = true; }, 0x80},
};

void PrintTo(const CardKind &k, std::ostream *os) { *os << k.name; }

class CardKinds : public Card, public ::testing::WithParamInterface<CardKind> {};

TEST_P(CardKinds, InitialisesWithItsAddressing) {
    boot(GetParam().options, GetParam().tweak);
    EXPECT_EQ(disk_status(0), STA_NOINIT);
    BYTE power[2] = {2, 9};
    ASSERT_EQ(disk_ioctl(0, CTRL_POWER, power), RES_OK);
    EXPECT_EQ(power[1], 0);
    EXPECT_EQ(disk_initialize(0), 0);
    BYTE ocr[4];
    ASSERT_EQ(disk_ioctl(0, MMC_GET_OCR, ocr), RES_OK);
    EXPECT_EQ(ocr[0], GetParam().ocr0);
    DWORD sectors = 0;
    ASSERT_EQ(disk_ioctl(0, GET_SECTOR_COUNT, &sectors), RES_OK);
    EXPECT_EQ(sectors, SdCardModel::kDefaultImageKiB * 2);
    ASSERT_EQ(disk_ioctl(0, CTRL_POWER, power), RES_OK);
    EXPECT_EQ(power[1], 1);
    // An odd sector: a card given the wrong kind of address reads another
    // block or refuses the address.
    BYTE block[512];
    ASSERT_EQ(disk_read(0, block, 1, 1), RES_OK);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 512), image_sectors(1, 1));
}

TEST_P(CardKinds, ReadsAndWritesSeveralBlocks) {
    boot(GetParam().options, GetParam().tweak);
    ASSERT_EQ(disk_initialize(0), 0);
    const SdCardModel &sd = card();

    static BYTE buf[37 * 512];
    ASSERT_EQ(disk_read(0, buf, 3, 37), RES_OK);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + sizeof buf), image_sectors(3, 37));
    EXPECT_EQ(sd.block_reads, 37u);

    // The last blocks of the card: one multi-block write, one single.
    const DWORD last = SdCardModel::kDefaultImageKiB * 2 - 1;
    for (size_t i = 0; i < sizeof buf; i++) buf[i] = BYTE(i * 7 + i / 512);
    ASSERT_EQ(disk_write(0, buf, last - 20, 20), RES_OK);
    ASSERT_EQ(disk_write(0, buf + 20 * 512, last, 1), RES_OK);
    EXPECT_EQ(sd.block_writes, 21u);
    ASSERT_EQ(disk_ioctl(0, CTRL_SYNC, nullptr), RES_OK);
    EXPECT_EQ(image_sectors(last - 20, 21), std::vector<uint8_t>(buf, buf + 21 * 512));

    // Past the end: refused, and the card still works afterwards.
    EXPECT_EQ(disk_write(0, buf, last, 2), RES_ERROR);
    EXPECT_EQ(disk_read(0, buf, last, 2), RES_ERROR);
    EXPECT_EQ(disk_read(0, buf, 0, 1), RES_OK);
    EXPECT_EQ(buf[510], 0x55);
}

INSTANTIATE_TEST_SUITE_P(Card, CardKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<CardKind> &p) { return std::string(p.param.name); });

// ---- Cards that fail ---------------------------------------------------------------

struct FailingCard {
    const char *name;
    std::vector<std::string> options;
    void (*tweak)(SdCardConfig &);
    double min_seconds;  // simulated time the first file access takes at least (in whole ticks)
};

const FailingCard kFailing[] = {
    {"NoCard", {"--no-card"}, nullptr, 0},
    {"NeverLeavesIdle", {}, [](SdCardConfig &c) { c.never_ready = true; }, 0.99},
    {"WrongCheckPatternEcho", {}, [](SdCardConfig &c) { c.bad_echo = true; }, 0},
};

void PrintTo(const FailingCard &k, std::ostream *os) { *os << k.name; }

class FailingCards : public Card, public ::testing::WithParamInterface<FailingCard> {};

TEST_P(FailingCards, AreNotReady) {
    boot(GetParam().options, GetParam().tweak);
    const SimTime start = world_.sched.now();
    FIL f;
    EXPECT_EQ(f_open(&f, "DATA.TXT", FA_READ | FA_WRITE | FA_OPEN_ALWAYS), FR_NOT_READY);
    const double seconds = double(world_.sched.now() - start) / double(kSec);
    EXPECT_GE(seconds, GetParam().min_seconds);
    EXPECT_LT(seconds, GetParam().min_seconds + 0.5);
    EXPECT_EQ(disk_status(0), STA_NOINIT);
    BYTE power[2] = {2, 9};
    ASSERT_EQ(disk_ioctl(0, CTRL_POWER, power), RES_OK);
    EXPECT_EQ(power[1], 0);
    BYTE block[512];
    EXPECT_EQ(disk_read(0, block, 0, 1), RES_NOTRDY);
    // Every later access tries the card again.
    EXPECT_EQ(f_open(&f, "DATA.TXT", FA_READ), FR_NOT_READY);
}

INSTANTIATE_TEST_SUITE_P(Card, FailingCards, ::testing::ValuesIn(kFailing),
                         [](const ::testing::TestParamInfo<FailingCard> &p) { return std::string(p.param.name); });

TEST_F(Card, StalledMultiBlockReadIsStoppedAndFails) {
    boot({}, [](SdCardConfig &c) { c.read_blocks_before_stall = 1; });
    ASSERT_EQ(disk_initialize(0), 0);
    static BYTE buf[3 * 512];
    const SimTime start = world_.sched.now();
    EXPECT_EQ(disk_read(0, buf, 10, 3), RES_ERROR);
    EXPECT_GE(world_.sched.now() - start, 99 * 10 * kMs);  // the data token time-out: 100 ticks
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), image_sectors(10, 1));
    // The stop command ended the stream: the card answers commands again.
    card().config.read_blocks_before_stall = -1;
    EXPECT_EQ(disk_read(0, buf, 10, 2), RES_OK);
}

TEST_F(Card, RemovedCardFailsUntilReset) {
    boot();
    ASSERT_EQ(disk_initialize(0), 0);
    BYTE block[512];
    scenario_line("card-remove");
    EXPECT_EQ(disk_read(0, block, 0, 1), RES_ERROR);
    EXPECT_EQ(disk_write(0, block, 100, 1), RES_ERROR);
    // Put back, it is a freshly powered card that the driver does not
    // initialise again before the next reset.
    scenario_line("card-insert");
    EXPECT_EQ(disk_read(0, block, 0, 1), RES_ERROR);
    EXPECT_EQ(card().block_writes, 0u);
}

// ---- Error log and services ----------------------------------------------------------

TEST_F(Card, ErrorLogWithoutCardPrintsOneMessagePerStep) {
    boot({"--no-card"});
    console();
    error_store((const unsigned char *)"f_open error");
    EXPECT_EQ(console(),
              "Error.txt f_open error: FR_NOT_READY\r\n"
              "Error.txt f_lseek error: FR_INVALID_OBJECT\r\n"
              "Error.txt f_write error: FR_INVALID_OBJECT\r\n"
              "Error.txt f_write error: FR_INVALID_OBJECT\r\n"
              "Error.txt f_close error: FR_INVALID_OBJECT\r\n");
}

TEST_F(Card, ErrorLogAppendsTimeStampedEntries) {
    boot();
    console();
    error_store((const unsigned char *)"Hybernation error.");
    EXPECT_EQ(file_text("Error.txt"), "\n2016/12/31 23:59:58 Hybernation error.");
    world_.hib.set_rtc(rtc_at(2017, 1, 2, 3, 4, 5));
    error_store((const unsigned char *)"Low battery! Exited deploy mode");
    const std::string want =
        "\n2016/12/31 23:59:58 Hybernation error.\n2017/01/02 03:04:05 Low battery! Exited deploy mode";
    EXPECT_EQ(file_text("Error.txt"), want);
    EXPECT_EQ(console(), "");

    // Another FAT implementation reads the same bytes from a consistent volume.
    int rc = -1;
    EXPECT_EQ(sh("mtype -i " + image() + " ::ERROR.TXT", &rc), want);
    EXPECT_EQ(rc, 0);
    const std::string fsck = sh("fsck.fat -n " + image(), &rc);
    EXPECT_EQ(rc, 0) << fsck;
}

TEST_F(Card, FileTimeStampsComeFromTheRtc) {
    boot();
    const DWORD t = get_fattime();
    EXPECT_EQ(t >> 25, 36u);
    EXPECT_EQ((t >> 21) & 15, 12u);
    EXPECT_EQ((t >> 16) & 31, 31u);
    EXPECT_EQ((t >> 11) & 31, 23u);
    EXPECT_EQ((t >> 5) & 63, 59u);
    EXPECT_EQ(t & 31, 29u);
    FIL f;
    ASSERT_EQ(f_open(&f, "STAMP.TXT", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_NE(sh("mdir -i " + image() + " ::STAMP.TXT").find("2016-12-31  23:59"), std::string::npos);
}

TEST_F(Card, SdFprintfWritesAtMost255Characters) {
    boot();
    FIL f;
    ASSERT_EQ(f_open(&f, "OUT.TXT", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    EXPECT_EQ(sd_fprintf(&f, "%d\t%.3f\n", 42, 7.25), 9);
    const std::string wide(300, 'x');
    EXPECT_EQ(sd_fprintf(&f, "%s", wide.c_str()), 255);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(file_text("OUT.TXT"), "42\t7.250\n" + wide.substr(0, 255));
    // On a file that is not open the failure is printed and nothing counted.
    console();
    EXPECT_EQ(sd_fprintf(&f, "late"), 0);
    EXPECT_EQ(console(), "f_write error: FR_INVALID_OBJECT\r\n");
}

// ---- Whether the card can take the data file -------------------------------------------

// A name is refused exactly when the card holds it as an entry the start's
// open for writing refuses; the card made by mtools.
TEST_F(Card, DataFileNamesTheCardCannotWriteAreRefused) {
    boot();
    const std::string mt = "-i " + image();
    spit(dir_ + "/src", "kept\n");
    int rc = -1;
    const std::string out = sh("mmd " + mt + " ::LOGS.TXT ::RODIR && mattrib " + mt + " +r ::RODIR && mcopy " + mt +
                                   " " + dir_ + "/src ::RO.TXT && mcopy " + mt + " " + dir_ + "/src ::SYS.TXT && mcopy " +
                                   mt + " " + dir_ + "/src ::DATA.TXT && mattrib " + mt +
                                   " +r ::RO.TXT && mattrib " + mt + " +s +h ::SYS.TXT",
                               &rc);
    ASSERT_EQ(rc, 0) << out;
    struct Case {
        const char *name;
        const char *refusal;  // null: the card takes it
        const char *start;    // what the operator's start then says
    } cases[] = {
        {"LOGS.TXT", "a directory on the card has that name", "LOGS.TXT is a directory on the card"},
        {"logs.txt", "a directory on the card has that name", "logs.txt is a directory on the card"},
        {"RODIR", "a directory on the card has that name", "RODIR is a directory on the card"},
        {"ro.txt", "a read-only file on the card has that name", "ro.txt is a read-only file on the card"},
        {"DATA.TXT", nullptr, nullptr},
        {"SYS.TXT", nullptr, nullptr},  // system and hidden, but writable
        {"NEW.TXT", nullptr, nullptr},
    };
    console();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *refusal = data_file_card_refusal(c.name);
        EXPECT_STREQ(refusal, c.refusal);
        EXPECT_EQ(data_file_card_ready(c.name), c.refusal == nullptr);
        EXPECT_EQ(console(), c.start ? "\r\nDeployment not started: " + std::string(c.start) +
                                           ". Change the file name (1 Configure, 2 Change File Name).\r\n"
                                     : std::string());
        // The header's own open fails on exactly the names refused.
        FIL f;
        const FRESULT open = f_open(&f, c.name, FA_READ | FA_WRITE | FA_OPEN_ALWAYS);
        EXPECT_EQ(open, c.refusal ? FR_DENIED : FR_OK);
        if (open == FR_OK) EXPECT_EQ(f_close(&f), FR_OK);
    }
    EXPECT_EQ(sh("mtype " + mt + " ::RO.TXT"), "kept\n");
}

// A card that is missing or holds no volume refuses no name: one may yet be
// inserted, and the start reports what it finds then.
struct VolumeLess {
    const char *name;
    std::vector<std::string> options;
    bool wiped;  // the card's first sector zeroed: no volume
    FRESULT open;
};

const VolumeLess kVolumeLess[] = {
    {"NoCard", {"--no-card"}, false, FR_NOT_READY},
    {"Unformatted", {}, true, FR_NO_FILESYSTEM},
};

void PrintTo(const VolumeLess &k, std::ostream *os) { *os << k.name; }

class VolumeLessCards : public Card, public ::testing::WithParamInterface<VolumeLess> {};

TEST_P(VolumeLessCards, RefuseNoDataFileName) {
    boot(GetParam().options);
    if (GetParam().wiped) spit_at(image(), 0, std::string(512, '\0'));
    console();
    EXPECT_EQ(data_file_card_refusal("DATA.TXT"), nullptr);
    EXPECT_TRUE(data_file_card_ready("DATA.TXT"));
    EXPECT_EQ(console(), "");
    FIL f;
    EXPECT_EQ(f_open(&f, "DATA.TXT", FA_READ | FA_WRITE | FA_OPEN_ALWAYS), GetParam().open);
}

INSTANTIATE_TEST_SUITE_P(Card, VolumeLessCards, ::testing::ValuesIn(kVolumeLess),
                         [](const ::testing::TestParamInfo<VolumeLess> &p) { return std::string(p.param.name); });


// ---- The move journal in the chip's EEPROM ----------------------------------------

// A move between directories on the board keeps its journal in the EEPROM
// (both copies valid afterwards, the newest one empty). Put back as a power
// cut after the old entry's write would have left them (the new entry never
// written, the emptied copy never whole), the card and the EEPROM make the
// next start's first file access finish the move.
TEST_F(Card, AMoveCutShortIsFinishedAtTheNextStart) {
    boot();
    const std::string content = "moved between directories\n";
    ASSERT_EQ(f_mkdir("SUB"), FR_OK);
    ASSERT_EQ(fat_tools::ff_write("MOVED.TXT", content), FR_OK);
    const uint64_t programs = world_.eeprom.programs();
    ASSERT_EQ(f_rename("MOVED.TXT", "SUB/MOVED.TXT"), FR_OK);
    constexpr uint32_t kCopyWords = sizeof(MoveIntent) / 4 + STORED_TRAILER_BYTES / 4;
    EXPECT_EQ(world_.eeprom.programs() - programs, 2 * kCopyWords);  // both copies, first written

    const StoredRecordPlace place = {
        {EEPROM_INTENT_COPY0, EEPROM_INTENT_COPY1}, sizeof(MoveIntent), STORED_KIND_MOVE_INTENT};
    uint32_t revision[2];
    MoveIntent copy[2];
    for (int c = 0; c < 2; c++) {
        const uint8_t *at = &world_.eeprom.bytes[place.copy_address[c]];
        ASSERT_TRUE(stored_copy_valid(place, at, &revision[c])) << c;
        memcpy(&copy[c], at, sizeof(MoveIntent));
    }
    const int newest = stored_revision_newer(revision[1], revision[0]) ? 1 : 0;
    EXPECT_EQ(copy[newest].pending, 0u);
    const MoveIntent &mi = copy[1 - newest];
    ASSERT_EQ(mi.pending, MOVE_PENDING);

    // The cut: no new entry (the slot was the directory's end), no emptied copy.
    {
        std::fstream img(image(), std::ios::in | std::ios::out | std::ios::binary);
        img.seekp(std::streamoff(mi.new_sect) * 512 + mi.new_index * 32);
        img.write(std::string(32, '\0').data(), 32);
    }
    world_.eeprom.bytes[place.copy_address[newest] + place.size + 8] ^= 0xFF;
    int rc = -1;
    sh("mtype -i " + image() + " ::SUB/MOVED.TXT", &rc);
    EXPECT_NE(rc, 0);

    // The next start registers the volume again; the first access mounts it.
    Init_SDCard();
    EXPECT_EQ(file_text("SUB/MOVED.TXT"), content);
    for (int c = 0; c < 2; c++) {
        const uint8_t *at = &world_.eeprom.bytes[place.copy_address[c]];
        ASSERT_TRUE(stored_copy_valid(place, at, &revision[c])) << c;
        memcpy(&copy[c], at, sizeof(MoveIntent));
    }
    EXPECT_EQ(copy[stored_revision_newer(revision[1], revision[0]) ? 1 : 0].pending, 0u);
    EXPECT_EQ(sh("mtype -i " + image() + " ::SUB/MOVED.TXT", &rc), content);
    EXPECT_EQ(rc, 0);
    sh("mtype -i " + image() + " ::MOVED.TXT", &rc);
    EXPECT_NE(rc, 0);
    const std::string fsck = sh("fsck.fat -n " + image(), &rc);
    EXPECT_EQ(rc, 0) << fsck;
    EXPECT_EQ(console(), "");
}

TEST(StringFromFresult, NamesTheListedCodesOnly) {
    const char *const names[20] = {
        "FR_OK", nullptr, nullptr, "FR_NOT_READY", "FR_NO_FILE", "FR_NO_PATH", "FR_INVALID_NAME", "FR_DENIED",
        "FR_EXIST", "FR_INVALID_OBJECT", "FR_WRITE_PROTECTED", "FR_INVALID_DRIVE", "FR_NOT_ENABLED",
        "FR_NO_FILESYSTEM", "FR_MKFS_ABORTED"};
    for (int code = 0; code < 20; code++)
        EXPECT_STREQ(StringFromFresult(FRESULT(code)), names[code] ? names[code] : "UNKNOWN ERROR CODE") << code;
}

}  // namespace
