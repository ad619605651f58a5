// Power cuts during a YMODEM receive (`yr`): the block device stops storing
// writes after write k, for every k of a whole transfer. After each cut the
// received file holds every block whose directory update reached the card
// (the entry follows every block), its bytes are the sent ones, no cluster
// is held by two entries, and no cluster is outside every chain, except those
// of the first block while a cut falls between their FAT entries and the
// directory entry that first points at them (two sectors, one write each). The
// file's chain may reach a block's clusters beyond its size (a cut between
// the FAT and the directory update of a block), which loses nothing. fsck.fat -n
// finds nothing beyond those leftovers.
#include <algorithm>
#include <regex>
#include <sstream>

#include "base/sysdata.h"
#include "storage/ymodem.h"
#include "tests/storage/fat_tools.h"
#include "tests/storage/ymodem_line.h"

using namespace fat_tools;

namespace {

// What a cut leaves: a chain longer than the size, the first block's
// clusters in no chain, a free count that no longer holds.
const std::vector<std::regex> kReceiveLeftovers = {
    std::regex(R"(Free cluster summary wrong \(.*\))"),
    std::regex(R"(/RECV\.BIN)"),
    std::regex(R"(  File size is \d+ bytes, cluster chain length is > \d+ bytes\.)"),
    std::regex(R"(  Truncating file to \d+ bytes\.)"),
    std::regex(R"(Reclaimed \d+ unused clusters? \(\d+ bytes\)\.)"),
};

class YmodemPowerCut : public ::testing::TestWithParam<Kind> {};

TEST_P(YmodemPowerCut, EveryCutKeepsTheReceivedBlocksInTheFilesChain) {
    SKIP_WITHOUT_FAT_TOOLS();
    Image img = make_image(GetParam(), "yr");
    {  // a file before, so the new one does not start at the first cluster
        mount(img);
        EXPECT_EQ(ff_write("/OTHER.TXT", "other"), FR_OK);
        unmount();
    }
    const std::string pristine = slurp(img.path);
    {
        systemData s = settings();
        strcpy(s.fileName, "DATA.TXT");
        settings_replace(s);
    }
    std::string data;
    for (size_t i = 0; i < 9 * 1024 + 300; i++) data += char('0' + (i * 7 + i / 1024) % 43);
    ymodem_line::script_transfer("recv.bin", data);

    // The whole transfer: its writes, and the sector of the file's entry
    // (the last one written).
    char *argv[] = {nullptr};
    auto receive = [&](long cut) {
        mount(img);
        file_disk::cut_power_after(cut);
        ymodem_line::rewind();
        EXPECT_EQ(ymodem_receive(0, argv), 0);
        EXPECT_EQ(ymodem_line::echo(), 1);
        const std::vector<uint32_t> written = file_disk::write_log();
        unmount();
        return written;
    };
    const std::vector<uint32_t> all = receive(-1);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(mtools_read(img, "/RECV.BIN"), data);
    const uint32_t entry_sect = all.back();
    restore_sectors(img, pristine, all);

    unsigned lost_first = 0, longer_chain = 0, fsck_notes = 0;
    for (long k = 0; k < long(all.size()); k++) {
        SCOPED_TRACE(::testing::Message() << "power cut after write " << k);
        const std::vector<uint32_t> written = receive(k);
        const VolumeScan v = scan_volume(img);
        EXPECT_EQ(v.shared, std::vector<std::string>{});
        EXPECT_EQ(v.error, "");
        // The entry is written when the file is made and after every block.
        const long updates = std::count(written.begin(), written.end(), entry_sect) - 1;
        if (updates < 0) {
            EXPECT_EQ(v.entries.count("/RECV.BIN"), 0u);
        } else {
            ASSERT_EQ(v.entries.count("/RECV.BIN"), 1u);
            const VolumeScan::Entry &e = v.entries.at("/RECV.BIN");
            EXPECT_EQ(e.size, std::min<size_t>(data.size(), size_t(updates) * 1024));
            EXPECT_EQ(mtools_read(img, "/RECV.BIN"), data.substr(0, e.size));
            // At most the clusters of one block beyond the size, or lost.
            const size_t needed = (e.size + v.cluster_bytes - 1) / v.cluster_bytes;
            const size_t block = (1024 + v.cluster_bytes - 1) / v.cluster_bytes;
            if (e.chain.size() != needed) {
                EXPECT_GT(e.chain.size(), needed);
                EXPECT_LE(e.chain.size(), needed + block);
                longer_chain++;
            }
            if (v.lost) {  // the first block's clusters, not yet in the entry
                EXPECT_LE(v.lost, block);
                EXPECT_TRUE(e.chain.empty());
                lost_first++;
            }
        }
        std::string out;
        if (fsck(img, &out) != 0) {
            fsck_notes++;
            EXPECT_EQ(fsck_complaints(out, kReceiveLeftovers), std::vector<std::string>{}) << out;
        }
        restore_sectors(img, pristine, written);
        if (HasFailure()) break;
    }
    printf("%s, yr of %zu bytes: %zu writes, a cut after each: chain longer than the size after %u, "
           "the first block's clusters lost after %u; fsck.fat -n notes after %u\n",
           kind_name(GetParam()), data.size(), all.size(), longer_chain, lost_first, fsck_notes);
    EXPECT_TRUE(slurp(img.path) == pristine);
}

INSTANTIATE_TEST_SUITE_P(Volumes, YmodemPowerCut, ::testing::Values(Kind::Fat12, Kind::Fat16, Kind::Fat32),
                         [](const ::testing::TestParamInfo<Kind> &i) { return kind_name(i.param); });

}  // namespace
