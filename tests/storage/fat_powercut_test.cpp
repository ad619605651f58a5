// Power cuts during appends: the block device stops storing writes after
// write number k, for every k of a run of record appends. Each resulting
// volume must hold every record appended before the cut (only the one in
// flight may be missing) and pass fsck.fat -n, except for what a cut between
// the FAT update and the directory update of an append necessarily leaves:
// a chain one cluster longer than the size (and the FAT copies differing if
// the cut fell between them), which loses nothing.
#include <regex>
#include <sstream>

#include "tests/storage/fat_tools.h"

using namespace fat_tools;

namespace {

struct CutSetup {
    Kind kind;
    DWORD first_cluster;  // where the log file starts: just before a FAT sector boundary
};

void PrintTo(const CutSetup &s, std::ostream *os) { *os << kind_name(s.kind) << " from cluster " << s.first_cluster; }

class FatPowerCut : public ::testing::TestWithParam<CutSetup> {};

bool fsck_complaint_allowed(const std::string &line) {
    static const std::regex ok[] = {
        std::regex(R"(fsck\.fat .*)"),
        std::regex(R"()"),
        std::regex(R"(.*: \d+ files, \d+/\d+ clusters)"),
        std::regex(R"(Leaving filesystem unchanged\.)"),
        std::regex(R"(Free cluster summary uninitialized \(should be \d+\))"),
        std::regex(R"(FATs differ but appear to be intact\.)"),
        std::regex(R"(  Using first FAT\.)"),
        std::regex(R"(/LOG\.TXT)"),
        std::regex(R"(  File size is \d+ bytes, cluster chain length is > \d+ bytes\.)"),
        std::regex(R"(  Truncating file to \d+ bytes\.)"),
        std::regex(R"(Reclaimed 1 unused cluster \(\d+ bytes\)\.)"),
    };
    for (const auto &re : ok)
        if (std::regex_match(line, re)) return true;
    return false;
}

TEST_P(FatPowerCut, EveryCutKeepsAllCompletedRecords) {
    SKIP_WITHOUT_FAT_TOOLS();
    const CutSetup setup = GetParam();
    Image img = make_image(setup.kind);

    // Base volume: a filler file so the log crosses a FAT sector boundary.
    FATFS &fs = mount(img);
    DIR d;
    ASSERT_EQ(f_opendir(&d, "/"), FR_OK);
    const DWORD bpc = fs.csize * 512u;
    const DWORD first_free = setup.kind == Kind::Fat12 || setup.kind == Kind::Fat16 ? 2 : 3;
    ASSERT_EQ(ff_write("/FILL.BIN", std::string((setup.first_cluster - first_free) * bpc, 'f')), FR_OK);
    const DWORD fat_lo = fs.fatbase, fat_hi = fs.fatbase + fs.n_fats * fs.fsize;
    const DWORD dir_sect = fs.fs_type == 32 ? fs.database + (fs.dirbase - 2) * fs.csize : fs.dirbase;
    unmount();
    const std::string pristine = slurp(img.path);

    std::vector<std::string> records;
    for (unsigned i = 0; i < 36; i++) records.push_back(record(i, 100 + (i * 53) % 101));

    unsigned allowed_cuts = 0;
    for (long k = 0;; k++) {
        SCOPED_TRACE(::testing::Message() << "power cut after write " << k);
        mount(img);
        file_disk::cut_power_after(k);
        size_t in_flight = records.size();
        for (size_t i = 0; i < records.size(); i++) {
            if (ff_append("/LOG.TXT", records[i]) != FR_OK) {
                in_flight = i;
                break;
            }
        }
        const std::vector<uint32_t> written = file_disk::write_log();
        unmount();

        // The file holds exactly the records before the cut, perhaps with the one in flight.
        mount(img);
        FRESULT r;
        const std::string got = ff_read("/LOG.TXT", &r);
        unmount();
        std::string before;
        for (size_t i = 0; i < in_flight; i++) before += records[i];
        if (r == FR_NO_FILE) {
            EXPECT_EQ(in_flight, 0u);
        } else {
            ASSERT_EQ(r, FR_OK);
            const bool whole = got == before;
            const bool with_next = in_flight < records.size() && got == before + records[in_flight];
            EXPECT_TRUE(whole || with_next) << "size " << got.size() << " vs " << before.size();
        }

        // fsck.fat accepts the volume, or only finds the leftovers of an
        // append whose FAT change reached the card but its directory entry not.
        std::string out;
        const int rc = fsck(img, &out);
        if (rc != 0) {
            long last_fat = -1, last_dir = -1;
            for (size_t i = 0; i < written.size(); i++) {
                if (written[i] >= fat_lo && written[i] < fat_hi) last_fat = long(i);
                if (written[i] == dir_sect) last_dir = long(i);
            }
            EXPECT_GT(last_fat, last_dir) << out;
            std::istringstream lines(out);
            std::string line;
            while (std::getline(lines, line)) EXPECT_TRUE(fsck_complaint_allowed(line)) << line << "\n" << out;
            allowed_cuts++;
        }

        // Back to the base volume for the next cut.
        {
            std::fstream f(img.path, std::ios::in | std::ios::out | std::ios::binary);
            for (uint32_t s : written) {
                f.seekp(std::streamoff(s) * 512);
                f.write(pristine.data() + size_t(s) * 512, 512);
            }
        }
        if (in_flight == records.size()) {  // the run finished before the cut: all done
            EXPECT_EQ(rc, 0) << out;
            EXPECT_GT(k, long(records.size()));
            break;
        }
        if (HasFailure()) break;
    }
    // Cuts inside FAT-then-directory windows exist (the log allocates clusters).
    EXPECT_GT(allowed_cuts, 0u);
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatPowerCut,
                         ::testing::Values(CutSetup{Kind::Fat12, 339}, CutSetup{Kind::Fat16, 254},
                                           CutSetup{Kind::Fat32, 126}),
                         [](const ::testing::TestParamInfo<CutSetup> &i) { return kind_name(i.param.kind); });

}  // namespace
