// Interoperation with other FAT implementations: volumes made by mkfs.fat,
// written by our module, then checked by fsck.fat and read back by mtools;
// and files put there by mtools (long names included) read by our module.
#include <algorithm>
#include <map>
#include <regex>

#include "tests/storage/fat_tools.h"

using namespace fat_tools;

namespace {

class FatInterop : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_FAT_TOOLS();
        img_ = make_image(GetParam());
    }
    void TearDown() override { unmount(); }
    Image img_;
};

std::string binary_pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = char((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return s;
}

// Free and total clusters from fsck.fat's summary line "N files, used/total clusters".
bool fsck_clusters(const std::string &out, unsigned long *used, unsigned long *total) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"((\d+)/(\d+) clusters)"))) return false;
    *used = std::stoul(m[1]);
    *total = std::stoul(m[2]);
    return true;
}

TEST_P(FatInterop, OurWritesPassFsckAndPeersReadTheBytes) {
    std::map<std::string, std::string> want;  // path -> content
    mount(img_);
    ASSERT_EQ(f_mkdir("/DATA"), FR_OK);
    ASSERT_EQ(f_mkdir("data/sub"), FR_OK);  // no leading "/", other case
    ASSERT_EQ(f_mkdir("/OLD"), FR_OK);
    ASSERT_EQ(f_mkdir("/OLD/INNER"), FR_OK);

    // Record appends as the firmware makes them, across many cluster boundaries.
    std::string log;
    for (unsigned i = 0; i < 70; i++) {
        const std::string r = record(i, 100 + (i * 37) % 101);
        ASSERT_EQ(ff_append("/DATA/LOG.TXT", r), FR_OK) << i;
        log += r;
    }
    want["/DATA/LOG.TXT"] = log;

    // Create-or-empty rewrites a file shorter.
    ASSERT_EQ(ff_write("/README.TXT", std::string(3000, 'x')), FR_OK);
    ASSERT_EQ(ff_write("/README.TXT", "corvanel\r\nread me\r\n", FA_READ | FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    want["/README.TXT"] = "corvanel\r\nread me\r\n";

    // Rename across directories, for a file and for a directory.
    ASSERT_EQ(ff_write("/DATA/SUB/NOTE.TXT", "note"), FR_OK);
    ASSERT_EQ(f_rename("/DATA/SUB/NOTE.TXT", "/MOVED.TXT"), FR_OK);
    want["/MOVED.TXT"] = "note";
    ASSERT_EQ(f_rename("/OLD/INNER", "/DATA/INNER"), FR_OK);
    ASSERT_EQ(ff_write("/DATA/INNER/IN.BIN", binary_pattern(700, 1)), FR_OK);
    want["/DATA/INNER/IN.BIN"] = binary_pattern(700, 1);

    // Truncate in the middle of a multi-cluster file.
    ASSERT_EQ(ff_write("/BIG.BIN", binary_pattern(5000, 2)), FR_OK);
    {
        FIL f;
        ASSERT_EQ(f_open(&f, "/BIG.BIN", FA_READ | FA_WRITE | FA_OPEN_ALWAYS), FR_OK);
        ASSERT_EQ(f_lseek(&f, 2999), FR_OK);
        ASSERT_EQ(f_truncate(&f), FR_OK);
        EXPECT_EQ(f.fsize, 2999u);
        ASSERT_EQ(f_close(&f), FR_OK);
    }
    want["/BIG.BIN"] = binary_pattern(2999, 2);

    // Unlink a file and an emptied directory.
    ASSERT_EQ(ff_write("/TMP.BIN", binary_pattern(3000, 3)), FR_OK);
    ASSERT_EQ(f_unlink("/TMP.BIN"), FR_OK);
    ASSERT_EQ(f_unlink("/OLD"), FR_OK);

    // Enough entries to grow a subdirectory by several clusters.
    for (int i = 0; i < 45; i++) {
        char name[32];
        snprintf(name, sizeof name, "/DATA/SUB/F%02d.TXT", i);
        ASSERT_EQ(ff_write(name, std::string(name) + "\n"), FR_OK) << name;
        want[name] = std::string(name) + "\n";
    }

    // Our own reading agrees before anyone else looks.
    for (const auto &kv : want) EXPECT_EQ(ff_read(kv.first), kv.second) << kv.first;
    DWORD nfree = 0;
    FATFS *fs = nullptr;
    ASSERT_EQ(f_getfree("/", &nfree, &fs), FR_OK);
    const unsigned long total = fs->n_fatent - 2;
    unmount();

    std::string out;
    ASSERT_EQ(fsck(img_, &out), 0) << out;
    unsigned long used = 0, fsck_total = 0;
    ASSERT_TRUE(fsck_clusters(out, &used, &fsck_total)) << out;
    EXPECT_EQ(fsck_total, total);
    EXPECT_EQ(nfree, total - used);

    for (const auto &kv : want) EXPECT_EQ(mtools_read(img_, kv.first), kv.second) << kv.first;
    int rc;
    EXPECT_EQ(sh("mtype " + img_.mt() + " ::/README.TXT", &rc), want["/README.TXT"]);
    const std::string root = sh("mdir -b " + img_.mt() + " ::/", &rc);
    EXPECT_EQ(rc, 0) << root;
    for (const char *name : {"DATA", "README.TXT", "MOVED.TXT", "BIG.BIN"})
        EXPECT_NE(root.find(name), std::string::npos) << name << " in\n" << root;
    for (const char *gone : {"TMP.BIN", "OLD"}) EXPECT_EQ(root.find(gone), std::string::npos) << gone;

    // Peers keep using the card after us; we keep reading theirs.
    spit(img_.path + ".peer", binary_pattern(4000, 4));
    EXPECT_EQ(sh("mcopy " + img_.mt() + " '" + img_.path + ".peer' ::/DATA/PEER.BIN", &rc), "");
    EXPECT_EQ(sh("mmd " + img_.mt() + " ::/PEERDIR", &rc), "");
    ASSERT_EQ(fsck(img_, &out), 0) << out;
    mount(img_);
    EXPECT_EQ(ff_read("/DATA/PEER.BIN"), binary_pattern(4000, 4));
    ASSERT_EQ(ff_append("/DATA/LOG.TXT", "after peer\n"), FR_OK);
    unmount();
    ASSERT_EQ(fsck(img_, &out), 0) << out;
    EXPECT_EQ(mtools_read(img_, "/DATA/LOG.TXT"), log + "after peer\n");
}

TEST_P(FatInterop, PeerFilesWithLongNamesAreListedReadAndRemoved) {
    const std::string lname = "A very long file name.txt";
    const std::string src = img_.path + ".src";
    int rc;
    std::string o = sh("mmd " + img_.mt() + " ::/Logs ::/Logs/2024", &rc);
    ASSERT_EQ(rc, 0) << o;
    spit(src, binary_pattern(3000, 5));
    o = sh("mcopy " + img_.mt() + " '" + src + "' '::/Logs/" + lname + "'", &rc);
    ASSERT_EQ(rc, 0) << o;
    spit(src, binary_pattern(10000, 6));
    o = sh("mcopy " + img_.mt() + " '" + src + "' ::/Logs/2024/data.bin", &rc);
    ASSERT_EQ(rc, 0) << o;
    spit(src, "short\n");
    o = sh("mcopy " + img_.mt() + " '" + src + "' ::/short.txt", &rc);
    ASSERT_EQ(rc, 0) << o;
    // Long names spread over several directory sectors.
    for (int i = 0; i < 12; i++) {
        o = sh("mcopy " + img_.mt() + " '" + src + "' '::/Logs/2024/Measurement series number " +
                   std::to_string(i) + ".csv'",
               &rc);
        ASSERT_EQ(rc, 0) << o;
    }

    mount(img_);
    FRESULT r;
    std::vector<std::string> logs = ff_list("/LOGS", &r);
    ASSERT_EQ(r, FR_OK);
    ASSERT_EQ(logs.size(), 2u);
    std::sort(logs.begin(), logs.end());
    EXPECT_EQ(logs[0], "2024/");
    const std::string alias = logs[1];
    EXPECT_TRUE(std::regex_match(alias, std::regex(R"(AVERY.*~1\.TXT)"))) << alias;
    EXPECT_EQ(ff_read("/logs/" + alias), binary_pattern(3000, 5));
    EXPECT_EQ(ff_read("/LOGS/2024/DATA.BIN"), binary_pattern(10000, 6));
    EXPECT_EQ(ff_read("/Logs/2024/data.bin"), binary_pattern(10000, 6));
    EXPECT_EQ(ff_read("/SHORT.TXT"), "short\n");
    EXPECT_EQ(ff_list("/LOGS/2024").size(), 13u);
    EXPECT_EQ(ff_list("/").size(), 2u);

    // Removing and renaming long-named entries takes their long-name parts along.
    ASSERT_EQ(f_unlink(("/LOGS/" + alias).c_str()), FR_OK);
    const std::vector<std::string> series = ff_list("/LOGS/2024");
    const std::string first = *std::find_if(series.begin(), series.end(),
                                            [](const std::string &n) { return n[0] == 'M'; });
    ASSERT_EQ(f_rename(("/LOGS/2024/" + first).c_str(), "/SERIES.CSV"), FR_OK);
    unmount();

    ASSERT_EQ(fsck(img_, &o), 0) << o;
    const std::string listing = sh("mdir -a " + img_.mt() + " ::/Logs", &rc);
    EXPECT_EQ(listing.find("very long"), std::string::npos) << listing;
    EXPECT_EQ(mtools_read(img_, "/SERIES.CSV"), "short\n");
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatInterop,
                         ::testing::Values(Kind::Fat12, Kind::Fat16, Kind::Fat32, Kind::Fat32Mbr),
                         [](const ::testing::TestParamInfo<Kind> &i) { return kind_name(i.param); });

}  // namespace
