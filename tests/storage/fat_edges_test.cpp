// The FAT module at the edges where a slip costs data: files whose size is a
// whole number of clusters, appended to and read from their boundaries; a
// directory grown over a deleted file's bytes; entries deleted and made
// again; a full card with room only before the data file's end. Checked by
// fsck.fat and read back by mtools.
#include <algorithm>

#include "tests/storage/fat_tools.h"

using namespace fat_tools;

namespace {

class FatEdges : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_FAT_TOOLS();
        img_ = make_image(GetParam());
        mount(img_);
        DWORD nfree;
        FATFS *fs;
        ASSERT_EQ(f_getfree("/", &nfree, &fs), FR_OK);
        cluster_ = fs->csize * 512u;
    }
    void TearDown() override { unmount(); }
    Image img_;
    size_t cluster_ = 0;
};

std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = char('A' + (i / 7 + seed) % 26);
    return s;
}

// Appends to files that end exactly on a cluster boundary (and just before
// and after it), once after a fresh mount and once right after the file was
// closed (the module then remembers where the chain was followed to).
TEST_P(FatEdges, AppendAtAClusterBoundary) {
    struct Row {
        const char *name;
        long clusters, extra;  // initial size: clusters * cluster size + extra bytes
    };
    const Row rows[] = {
        {"/ONE.TXT", 1, 0}, {"/TWO.TXT", 2, 0}, {"/SHORT.TXT", 2, -1}, {"/OVER.TXT", 1, 1},
    };
    std::vector<std::string> want;
    for (const Row &r : rows) {
        want.push_back(pattern(size_t(r.clusters * long(cluster_) + r.extra), 1));
        ASSERT_EQ(ff_write(r.name, want.back()), FR_OK) << r.name;
    }
    unmount();
    mount(img_);
    for (size_t i = 0; i < std::size(rows); i++) {
        const std::string more = record(unsigned(i), 40);
        EXPECT_EQ(ff_append(rows[i].name, more), FR_OK) << rows[i].name << ", after a fresh mount";
        want[i] += more;
        // Filled up to the next boundary, then appended to again at once.
        const std::string fill = pattern(cluster_ - want[i].size() % cluster_, 2);
        EXPECT_EQ(ff_append(rows[i].name, fill), FR_OK) << rows[i].name;
        EXPECT_EQ(ff_append(rows[i].name, "tail\n"), FR_OK) << rows[i].name << ", just after its close";
        want[i] += fill + "tail\n";
    }
    for (size_t i = 0; i < std::size(rows); i++) EXPECT_EQ(ff_read(rows[i].name), want[i]) << rows[i].name;
    unmount();
    std::string out;
    EXPECT_EQ(fsck(img_, &out), 0) << out;
    for (size_t i = 0; i < std::size(rows); i++)
        EXPECT_EQ(mtools_read(img_, rows[i].name), want[i]) << rows[i].name;
}

// A seek to a cluster boundary inside a file reads on from there.
TEST_P(FatEdges, ReadFromASeekToAClusterBoundary) {
    const std::string data = pattern(3 * cluster_ + 100, 3);
    ASSERT_EQ(ff_write("/SEEK.BIN", data), FR_OK);
    for (size_t at : {cluster_, 2 * cluster_, cluster_ - 1, size_t(0)}) {
        FIL f;
        ASSERT_EQ(f_open(&f, "/SEEK.BIN", FA_READ), FR_OK);
        ASSERT_EQ(f_lseek(&f, DWORD(at)), FR_OK) << at;
        char buf[64];
        UINT got = 0;
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &got), FR_OK) << at;
        EXPECT_EQ(std::string(buf, got), data.substr(at, sizeof buf)) << "read after a seek to " << at;
        ASSERT_EQ(f_close(&f), FR_OK);
    }
}

// A directory grown on a card that has been used: the new cluster held the
// bytes of a deleted file, and must read as empty entries.
TEST_P(FatEdges, DirectoryGrownOnAUsedCardHoldsOnlyItsEntries) {
    unmount();
    const std::string src = img_.path + ".src";
    spit(src, std::string(600 * 1024, 'Z'));
    int rc;
    std::string out = sh("mcopy " + img_.mt() + " '" + src + "' ::OLD.BIN && mdel " + img_.mt() + " ::OLD.BIN", &rc);
    ASSERT_EQ(rc, 0) << out;
    mount(img_);
    ASSERT_EQ(f_mkdir("/LOGS"), FR_OK);
    // Enough entries for more than one cluster of directory on each volume.
    const size_t files = cluster_ / 32 + 8;
    std::vector<std::string> want;
    for (size_t i = 0; i < files; i++) {
        want.push_back("F" + std::to_string(i) + ".TXT");
        ASSERT_EQ(ff_write("/LOGS/" + want.back(), "x"), FR_OK) << want.back();
    }
    std::vector<std::string> got = ff_list("/LOGS");
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    unmount();
    EXPECT_EQ(fsck(img_, &out), 0) << out;
}

// A file removed and made again, as the snapshot file is at every
// deployment, takes the deleted entry's place: the directory does not grow
// (a fixed root would fill up after a few hundred deployments).
TEST_P(FatEdges, DeletedEntriesAreReused) {
    DWORD before, after;
    FATFS *fs;
    ASSERT_EQ(f_getfree("/", &before, &fs), FR_OK);
    for (int i = 0; i < 600; i++) {
        ASSERT_EQ(ff_write("/SNAPSHOT.TXT", "#0000001\n"), FR_OK) << "cycle " << i;
        ASSERT_EQ(f_unlink("/SNAPSHOT.TXT"), FR_OK) << "cycle " << i;
    }
    ASSERT_EQ(f_getfree("/", &after, &fs), FR_OK);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(ff_list("/").empty());
}

// A full card whose only free clusters lie before the data file (an old
// file deleted) while other files follow it: an append searches on from the
// file's end, reaches the end of the volume and wraps round to them.
TEST_P(FatEdges, AppendOnAFullCardWrapsRoundToFreedClusters) {
    ASSERT_EQ(ff_write("/OLD.BIN", pattern(4 * cluster_, 4)), FR_OK);
    const std::string data = pattern(2 * cluster_ + 100, 5);
    ASSERT_EQ(ff_write("/DATA.TXT", data), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&f, "/FILL.BIN", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    const std::string chunk = pattern(cluster_, 6);
    for (UINT bw = UINT(chunk.size()); bw == chunk.size();) {
        const FRESULT r = f_write(&f, chunk.data(), UINT(chunk.size()), &bw);
        if (r == FR_DENIED) break;
        ASSERT_EQ(r, FR_OK);
    }
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_unlink("/OLD.BIN"), FR_OK);
    const std::string more = pattern(3 * cluster_ + 10, 7);
    EXPECT_EQ(ff_append("/DATA.TXT", more), FR_OK);
    EXPECT_EQ(ff_read("/DATA.TXT"), data + more);
    unmount();
    std::string out;
    EXPECT_EQ(fsck(img_, &out), 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatEdges, ::testing::Values(Kind::Fat12, Kind::Fat16, Kind::Fat32),
                         [](const ::testing::TestParamInfo<Kind> &i) { return kind_name(i.param); });

}  // namespace
