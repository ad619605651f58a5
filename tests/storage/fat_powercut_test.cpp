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

// What a cut between the FAT update and the directory update of an append
// leaves: a chain longer than the size.
const std::vector<std::regex> kAppendLeftovers = {
    std::regex(R"(/LOG\.TXT)"),
    std::regex(R"(  File size is \d+ bytes, cluster chain length is > \d+ bytes\.)"),
    std::regex(R"(  Truncating file to \d+ bytes\.)"),
    std::regex(R"(Reclaimed 1 unused cluster \(\d+ bytes\)\.)"),
};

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
            EXPECT_EQ(fsck_complaints(out, kAppendLeftovers), std::vector<std::string>{}) << out;
            allowed_cuts++;
        }

        restore_sectors(img, pristine, written);  // back to the base volume for the next cut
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

// Power cuts during the shell's changes to the tree: for each command, the
// block device stops storing writes after write k, for every k until the
// command completes. No cut may leave two entries on the same clusters; the
// object is found under its old name or its new one (with its chain and
// size), or, where the command's two entries lie in different sectors, in
// no entry at all with its clusters a lost chain that fsck recovers (a move
// between directories, between the old entry's removal and the new one's
// write; a removal, between the entry and the freeing). Every other entry
// stays as it was, and fsck.fat -n finds nothing beyond those leftovers.
namespace {

struct TreeCommand {
    const char *what;
    FRESULT (*run)();
    const char *before, *after;  // where the object is found before and after (null: nowhere)
    bool may_lose;                // a cut may leave the object in no entry
};

const TreeCommand kTreeCommands[] = {
    {"mv F0.TXT SUBD/L0.DAT", [] { return f_rename("/F0.TXT", "/SUBD/L0.DAT"); }, "/F0.TXT", "/SUBD/L0.DAT", true},
    {"mv F0.TXT FULLD/L0.DAT (grows FULLD)", [] { return f_rename("/F0.TXT", "/FULLD/L0.DAT"); }, "/F0.TXT",
     "/FULLD/L0.DAT", true},
    {"mv F0.TXT F1.TXT", [] { return f_rename("/F0.TXT", "/F1.TXT"); }, "/F0.TXT", "/F1.TXT", false},
    {"mv LONGNA~1.TXT SHORT.TXT (long name)", [] { return f_rename("/LONGNA~1.TXT", "/SHORT.TXT"); },
     "/LONGNA~1.TXT", "/SHORT.TXT", false},
    {"mv DIRA SUBD/DIRB", [] { return f_rename("/DIRA", "/SUBD/DIRB"); }, "/DIRA", "/SUBD/DIRB", true},
    {"mv DIRA DIRC", [] { return f_rename("/DIRA", "/DIRC"); }, "/DIRA", "/DIRC", false},
    {"rm F0.TXT", [] { return f_unlink("/F0.TXT"); }, "/F0.TXT", nullptr, true},
    {"rm EMPTYD", [] { return f_unlink("/EMPTYD"); }, "/EMPTYD", nullptr, true},
    {"mkdir NEWD", [] { return f_mkdir("/NEWD"); }, nullptr, "/NEWD", true},
    {"mkdir FULLD/NEWD (grows FULLD)", [] { return f_mkdir("/FULLD/NEWD"); }, nullptr, "/FULLD/NEWD", true},
};

// What a cut leaves: lost clusters (a moved or removed object's, a new
// directory's), a moved directory's ".." not yet changed, a free count
// that no longer holds.
const std::vector<std::regex> kTreeLeftovers = {
    std::regex(R"(Free cluster summary wrong \(.*\))"),
    std::regex(R"(Reclaimed \d+ unused clusters? \(\d+ bytes\)( in \d+ chains?)?\.)"),
    std::regex(R"(/SUBD/DIRB)"),
    std::regex(R"(  Invalid '\.\.' entry in the second slot\. Fixing\.)"),
};

// The base volume: F0.TXT (5 clusters), a file with a long name, SUBD with
// two files, FULLD with its first cluster full, DIRA with a file, EMPTYD.
Image tree_volume(Kind kind) {
    Image img = make_image(kind, "tree");
    FATFS &fs = mount(img);
    DIR d;
    EXPECT_EQ(f_opendir(&d, "/"), FR_OK);
    const DWORD bpc = fs.csize * 512u;
    std::string f0;
    for (DWORD i = 0; i < 5 * bpc - 77; i++) f0 += char('a' + i % 23);
    EXPECT_EQ(ff_write("/F0.TXT", f0), FR_OK);
    for (const char *dir : {"/SUBD", "/FULLD", "/DIRA", "/EMPTYD"}) EXPECT_EQ(f_mkdir(dir), FR_OK);
    EXPECT_EQ(ff_write("/SUBD/A.TXT", "a"), FR_OK);
    EXPECT_EQ(ff_write("/SUBD/B.TXT", std::string(bpc + 1, 'b')), FR_OK);
    EXPECT_EQ(ff_write("/DIRA/IN.TXT", "in"), FR_OK);
    for (DWORD i = 0; i + 2 < bpc / 32; i++) EXPECT_EQ(ff_write("/FULLD/E" + std::to_string(i), "e"), FR_OK);
    unmount();
    const std::string src = img.path + ".src";
    spit(src, "long name");
    int rc;
    const std::string out = sh("mcopy " + img.mt() + " '" + src + "' '::/Long name.txt'", &rc);
    EXPECT_EQ(rc, 0) << out;
    return img;
}

class TreePowerCut : public ::testing::TestWithParam<Kind> {};

TEST_P(TreePowerCut, NoCutLeavesClustersInTwoEntries) {
    SKIP_WITHOUT_FAT_TOOLS();
    Image img = tree_volume(GetParam());
    std::string out;
    ASSERT_EQ(fsck(img, &out), 0) << out;
    const std::string pristine = slurp(img.path);
    const VolumeScan base = scan_volume(img);
    ASSERT_TRUE(base.shared.empty() && base.lost == 0 && base.error.empty());

    for (const TreeCommand &cmd : kTreeCommands) {
        SCOPED_TRACE(cmd.what);
        const char *object = cmd.before;  // null for a new directory
        unsigned at_old = 0, at_new = 0, neither = 0, fsck_notes = 0;
        long k = 0;
        for (;; k++) {
            SCOPED_TRACE(::testing::Message() << "power cut after write " << k);
            mount(img);
            file_disk::cut_power_after(k);
            const FRESULT r = cmd.run();
            const std::vector<uint32_t> written = file_disk::write_log();
            unmount();

            const VolumeScan v = scan_volume(img);
            EXPECT_EQ(v.shared, std::vector<std::string>{});
            EXPECT_EQ(v.error, "");
            const bool old_there = cmd.before && v.entries.count(cmd.before);
            const bool new_there = cmd.after && v.entries.count(cmd.after);
            EXPECT_FALSE(old_there && new_there);
            // Where the object is, it is whole: the same chain and size.
            for (const char *p : {cmd.before, cmd.after}) {
                if (!p || !object || !v.entries.count(p)) continue;
                EXPECT_EQ(v.entries.at(p).chain, base.entries.at(object).chain) << p;
                EXPECT_EQ(v.entries.at(p).size, base.entries.at(object).size) << p;
            }
            // Everything else as it was (a moved directory's content moves with it).
            for (const auto &[path, e] : base.entries) {
                if (cmd.before && path.rfind(cmd.before, 0) == 0) continue;
                if (path.rfind("/FULLD", 0) == 0 && e.dir) {  // FULLD may have grown
                    ASSERT_TRUE(v.entries.count(path)) << path;
                    ASSERT_GE(v.entries.at(path).chain.size(), e.chain.size());
                    EXPECT_EQ(std::vector<uint32_t>(v.entries.at(path).chain.begin(),
                                                    v.entries.at(path).chain.begin() + e.chain.size()),
                              e.chain);
                    continue;
                }
                ASSERT_TRUE(v.entries.count(path)) << path;
                EXPECT_EQ(v.entries.at(path).chain, e.chain) << path;
                EXPECT_EQ(v.entries.at(path).size, e.size) << path;
            }
            // The clusters of the object and what it holds.
            size_t held = 0;
            for (const auto &[path, e] : base.entries)
                if (object && path.rfind(object, 0) == 0) held += e.chain.size();
            const bool done = r == FR_OK && long(written.size()) < k;
            const bool moved = cmd.before && cmd.after;
            if (moved && !old_there && !new_there) {
                EXPECT_TRUE(cmd.may_lose);
                EXPECT_EQ(v.lost, held);
            } else if (!cmd.may_lose) {
                EXPECT_EQ(v.lost, 0u);
            } else {
                EXPECT_LE(v.lost, object ? held : 1u);
            }
            if (!done) {
                at_old += old_there;
                at_new += new_there;
                neither += !old_there && !new_there;
            }

            const int rc = fsck(img, &out);
            if (rc != 0) {
                fsck_notes++;
                EXPECT_EQ(fsck_complaints(out, kTreeLeftovers), std::vector<std::string>{}) << out;
            }

            restore_sectors(img, pristine, written);  // back to the base volume
            if (done) {  // the command completed before the cut
                EXPECT_EQ(rc, 0) << out;
                EXPECT_TRUE(cmd.after ? new_there : !old_there);
                break;
            }
            if (HasFailure() || k > 200) break;
        }
        printf("%s, %s: %ld writes; cuts after 0 to %ld of them: %u at the old name, %u at the new, %u at "
               "neither; fsck.fat -n notes after %u\n",
               kind_name(GetParam()), cmd.what, k - 1, k - 1, at_old, at_new, neither, fsck_notes);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(slurp(img.path) == pristine);
}

INSTANTIATE_TEST_SUITE_P(Volumes, TreePowerCut, ::testing::Values(Kind::Fat12, Kind::Fat16, Kind::Fat32),
                         [](const ::testing::TestParamInfo<Kind> &i) { return kind_name(i.param); });

}  // namespace
