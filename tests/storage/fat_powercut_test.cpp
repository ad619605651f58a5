// Power cuts during appends: the block device stops storing writes after
// write number k, for every k of a run of record appends. Each resulting
// volume must hold every record appended before the cut (only the one in
// flight may be missing) and pass fsck.fat -n, except for what a cut between
// the FAT update and the directory update of an append necessarily leaves:
// a chain one cluster longer than the size (and the FAT copies differing if
// the cut fell between them), which loses nothing.
#include <string.h>

#include <regex>
#include <set>
#include <sstream>

#include "storage/move_intent.h"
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

// Power cuts during the shell's changes to the tree. For each command the
// card's block writes and the EEPROM's word programs stop being stored after
// the k-th of them (counted together), for every k until the command
// completes; then the unit starts again, and its first mount finishes a move
// between directories that the journal holds. Where the journal was pending
// at the cut, that start is cut in turn after each of its writes, and a
// third start follows. No cut leaves two entries on the same clusters, at the
// cut or after a start. A move's object (with its chain, its size and, for a
// directory, its content) is under its old name or its new one after every
// start, under the new one once the journal had been stored, never in no
// entry, and the journal is empty; a move within a directory programs no
// EEPROM word. A removal may leave the object's clusters in no entry (between
// the entry and the freeing), a new directory its cluster, a grown directory
// its new cluster: lost chains that fsck recovers. Every other entry stays as
// it was, and fsck.fat -n finds nothing beyond those leftovers.
namespace {

struct TreeCommand {
    const char *what;
    FRESULT (*run)();
    const char *before, *after;  // where the object is found before and after (null: nowhere)
    bool grows;                  // the command grows a directory by a cluster first
};

const TreeCommand kTreeCommands[] = {
    {"mv F0.TXT SUBD/L0.DAT", [] { return f_rename("/F0.TXT", "/SUBD/L0.DAT"); }, "/F0.TXT", "/SUBD/L0.DAT",
     false},
    {"mv SUBD/B.TXT B2.TXT", [] { return f_rename("/SUBD/B.TXT", "/B2.TXT"); }, "/SUBD/B.TXT", "/B2.TXT", false},
    {"mv F0.TXT FULLD/L0.DAT (grows FULLD)", [] { return f_rename("/F0.TXT", "/FULLD/L0.DAT"); }, "/F0.TXT",
     "/FULLD/L0.DAT", true},
    {"mv LONGNA~1.TXT SUBD/SHORT.TXT (long name)", [] { return f_rename("/LONGNA~1.TXT", "/SUBD/SHORT.TXT"); },
     "/LONGNA~1.TXT", "/SUBD/SHORT.TXT", false},
    {"mv DIRA SUBD/DIRB", [] { return f_rename("/DIRA", "/SUBD/DIRB"); }, "/DIRA", "/SUBD/DIRB", false},
    {"mv SUBD/DEEP DEEP2", [] { return f_rename("/SUBD/DEEP", "/DEEP2"); }, "/SUBD/DEEP", "/DEEP2", false},
    {"mv F0.TXT F1.TXT", [] { return f_rename("/F0.TXT", "/F1.TXT"); }, "/F0.TXT", "/F1.TXT", false},
    {"mv LONGNA~1.TXT SHORT.TXT (long name)", [] { return f_rename("/LONGNA~1.TXT", "/SHORT.TXT"); },
     "/LONGNA~1.TXT", "/SHORT.TXT", false},
    {"mv DIRA DIRC", [] { return f_rename("/DIRA", "/DIRC"); }, "/DIRA", "/DIRC", false},
    {"rm F0.TXT", [] { return f_unlink("/F0.TXT"); }, "/F0.TXT", nullptr, false},
    {"rm EMPTYD", [] { return f_unlink("/EMPTYD"); }, "/EMPTYD", nullptr, false},
    {"mkdir NEWD", [] { return f_mkdir("/NEWD"); }, nullptr, "/NEWD", false},
    {"mkdir FULLD/NEWD (grows FULLD)", [] { return f_mkdir("/FULLD/NEWD"); }, nullptr, "/FULLD/NEWD", true},
};

std::string parent_of(const char *path) {
    const std::string p(path);
    return p.substr(0, p.rfind('/'));
}

// A move between directories, which goes through the journal.
bool journaled(const TreeCommand &cmd) {
    return cmd.before && cmd.after && parent_of(cmd.before) != parent_of(cmd.after);
}

// What a cut leaves: lost clusters (a removed object's, a new directory's, a
// grown directory's, and before the next start a moved object's), a moved
// directory's ".." not yet changed, a free count that no longer holds.
const std::vector<std::regex> kCutLeftovers = {
    std::regex(R"(Free cluster summary wrong \(.*\))"),
    std::regex(R"(Reclaimed \d+ unused clusters? \(\d+ bytes\)( in \d+ chains?)?\.)"),
    std::regex(R"(/SUBD/DIRB|/DEEP2)"),
    std::regex(R"(  Invalid '\.\.' entry in the second slot\. Fixing\.)"),
};
// After the next start the move is whole: no ".." is left to fix.
const std::vector<std::regex> kStartLeftovers = {kCutLeftovers[0], kCutLeftovers[1]};

// The base volume: F0.TXT (5 clusters), a file with a long name, SUBD with
// two files and a directory, FULLD with its first cluster full, DIRA with a
// file, EMPTYD.
Image tree_volume(Kind kind) {
    Image img = make_image(kind, "tree");
    FATFS &fs = mount(img);
    DIR d;
    EXPECT_EQ(f_opendir(&d, "/"), FR_OK);
    const DWORD bpc = fs.csize * 512u;
    std::string f0;
    for (DWORD i = 0; i < 5 * bpc - 77; i++) f0 += char('a' + i % 23);
    EXPECT_EQ(ff_write("/F0.TXT", f0), FR_OK);
    for (const char *dir : {"/SUBD", "/FULLD", "/DIRA", "/EMPTYD", "/SUBD/DEEP"}) EXPECT_EQ(f_mkdir(dir), FR_OK);
    EXPECT_EQ(ff_write("/SUBD/A.TXT", "a"), FR_OK);
    EXPECT_EQ(ff_write("/SUBD/B.TXT", std::string(bpc + 1, 'b')), FR_OK);
    EXPECT_EQ(ff_write("/SUBD/DEEP/D.TXT", "deep"), FR_OK);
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

// Whether the EEPROM's journal holds a pending move.
bool journal_pending() {
    MoveIntent mi;
    return move_intent_load(&mi);
}

// One start of the unit: the first mount (which finishes a pending move),
// with the power cut after `cut` writes (negative: none). Adds the sectors
// written to `written`; true when the start ran to its end.
bool start_unit(const Image &img, long cut, std::set<uint32_t> *written) {
    mount(img);
    file_disk::cut_power_after(cut);
    DIR d;
    const FRESULT r = f_opendir(&d, "/");
    const file_disk::Stats st = file_disk::stats();
    written->insert(file_disk::write_log().begin(), file_disk::write_log().end());
    unmount();
    return r == FR_OK && (cut < 0 || long(st.writes + st.programs) < cut);
}

void restore(const Image &img, const std::string &bytes, const std::set<uint32_t> &sectors) {
    restore_sectors(img, bytes, std::vector<uint32_t>(sectors.begin(), sectors.end()));
}

std::map<uint32_t, std::string> read_sectors(const Image &img, const std::set<uint32_t> &sectors) {
    std::map<uint32_t, std::string> out;
    std::ifstream f(img.path, std::ios::binary);
    for (uint32_t s : sectors) {
        std::string b(512, '\0');
        f.seekg(std::streamoff(s) * 512);
        f.read(&b[0], 512);
        out[s] = b;
    }
    return out;
}

// Puts sectors back as `state` has them, or as `pristine` has those it lacks.
void put_back(const Image &img, const std::string &pristine, const std::map<uint32_t, std::string> &state,
              const std::set<uint32_t> &sectors) {
    std::fstream f(img.path, std::ios::in | std::ios::out | std::ios::binary);
    for (uint32_t s : sectors) {
        f.seekp(std::streamoff(s) * 512);
        const auto it = state.find(s);
        f.write(it != state.end() ? it->second.data() : pristine.data() + size_t(s) * 512, 512);
    }
}

class TreePowerCut : public ::testing::TestWithParam<Kind> {};

TEST_P(TreePowerCut, NoCutLeavesClustersInTwoEntriesOrLosesAMovedObject) {
    SKIP_WITHOUT_FAT_TOOLS();
    Image img = tree_volume(GetParam());
    std::string out;
    ASSERT_EQ(fsck(img, &out), 0) << out;
    const std::string pristine = slurp(img.path);
    const VolumeScan base = scan_volume(img);
    ASSERT_TRUE(base.shared.empty() && base.lost == 0 && base.error.empty());

    // The EEPROM as a unit leaves it: never written, or after an earlier move
    // (a stored journal in one copy, the emptied one in the other).
    const std::vector<uint8_t> blank(2048, 0xFF);
    file_disk::eeprom() = blank;
    std::set<uint32_t> warm_up;
    mount(img);
    ASSERT_EQ(f_rename("/SUBD/A.TXT", "/DIRA/A.TXT"), FR_OK);
    warm_up.insert(file_disk::write_log().begin(), file_disk::write_log().end());
    unmount();
    restore(img, pristine, warm_up);
    const std::vector<uint8_t> used = file_disk::eeprom();
    ASSERT_NE(used, blank);
    ASSERT_FALSE(journal_pending());

    enum { kAtNeither, kAtOld, kAtNew };
    struct Case {
        const TreeCommand *cmd;
        const char *eeprom;
    };
    std::vector<Case> cases;
    for (const TreeCommand &cmd : kTreeCommands) {
        cases.push_back({&cmd, "blank"});
        if (journaled(cmd)) cases.push_back({&cmd, "used"});
    }
    for (const Case &c : cases) {
        const TreeCommand &cmd = *c.cmd;
        SCOPED_TRACE(::testing::Message() << cmd.what << ", EEPROM " << c.eeprom);
        const std::vector<uint8_t> &eeprom_base = std::string(c.eeprom) == "used" ? used : blank;
        const char *object = cmd.before;  // null for a new directory
        const bool moves = cmd.before && cmd.after;
        size_t held = 0;  // the clusters of the object and what it holds
        for (const auto &[path, e] : base.entries)
            if (object && path.rfind(object, 0) == 0) held += e.chain.size();

        // Where the object is (checking it whole there), with the checks that
        // hold at every point: no shared cluster, everything else as it was.
        auto check = [&](const VolumeScan &v) -> int {
            EXPECT_EQ(v.shared, std::vector<std::string>{});
            EXPECT_EQ(v.error, "");
            const bool old_there = cmd.before && v.entries.count(cmd.before);
            const bool new_there = cmd.after && v.entries.count(cmd.after);
            EXPECT_FALSE(old_there && new_there);
            for (const char *p : {cmd.before, cmd.after}) {
                if (!p || !object || !v.entries.count(p)) continue;
                for (const auto &[path, e] : base.entries) {  // the object and its content
                    if (path.rfind(object, 0) != 0) continue;
                    const std::string there = p + path.substr(strlen(object));
                    if (!v.entries.count(there)) {
                        ADD_FAILURE() << "missing " << there;
                        continue;
                    }
                    EXPECT_EQ(v.entries.at(there).chain, e.chain) << there;
                    EXPECT_EQ(v.entries.at(there).size, e.size) << there;
                }
            }
            for (const auto &[path, e] : base.entries) {
                if (object && path.rfind(object, 0) == 0) continue;
                if (!v.entries.count(path)) {
                    ADD_FAILURE() << "missing " << path;
                    continue;
                }
                if (path.rfind("/FULLD", 0) == 0 && e.dir) {  // FULLD may have grown
                    const std::vector<uint32_t> &now = v.entries.at(path).chain;
                    EXPECT_TRUE(now.size() >= e.chain.size() &&
                                std::equal(e.chain.begin(), e.chain.end(), now.begin()))
                        << path;
                    continue;
                }
                EXPECT_EQ(v.entries.at(path).chain, e.chain) << path;
                EXPECT_EQ(v.entries.at(path).size, e.size) << path;
            }
            return new_there ? kAtNew : old_there ? kAtOld : kAtNeither;
        };
        auto check_fsck = [&](const std::vector<std::regex> &allowed, unsigned *notes) {
            std::string o;
            const int rc = fsck(img, &o);
            if (rc == 0) return rc;
            ++*notes;
            EXPECT_EQ(fsck_complaints(o, allowed), std::vector<std::string>{}) << o;
            return rc;
        };

        // The command uncut: how many block writes and EEPROM words it takes.
        file_disk::eeprom() = eeprom_base;
        mount(img);
        ASSERT_EQ(cmd.run(), FR_OK);
        const file_disk::Stats whole = file_disk::stats();
        const std::set<uint32_t> dry(file_disk::write_log().begin(), file_disk::write_log().end());
        unmount();
        restore(img, pristine, dry);

        // The next start after a cut, whole or itself cut after `cut` writes
        // (then followed by a whole one); the card as the cut left it
        // (`cut_state` over the base volume) and the EEPROM are put back
        // afterwards. Returns where the object is at the end.
        auto next_start = [&](long cut, bool pending, const std::map<uint32_t, std::string> &cut_state,
                              const std::vector<uint8_t> &eeprom_at_cut, bool *cut_start_finished,
                              std::set<uint32_t> *written, unsigned *fsck_notes) {
            std::set<uint32_t> start_written;
            file_disk::eeprom() = eeprom_at_cut;
            if (cut >= 0) {
                *cut_start_finished = start_unit(img, cut, &start_written);
                if (!*cut_start_finished) check(scan_volume(img));
            }
            start_unit(img, -1, &start_written);
            const VolumeScan v = scan_volume(img);
            const int now = check(v);
            EXPECT_FALSE(journal_pending());
            if (moves) {
                EXPECT_NE(now, kAtNeither);
                if (pending) {
                    EXPECT_EQ(now, kAtNew);
                }
                EXPECT_LE(v.lost, cmd.grows ? 1u : 0u);
            } else {
                EXPECT_LE(v.lost, object ? held : 1u);
            }
            check_fsck(kStartLeftovers, fsck_notes);
            put_back(img, pristine, cut_state, start_written);
            written->insert(start_written.begin(), start_written.end());
            return now;
        };

        unsigned at_cut[3] = {}, after_start[3] = {}, pending_cuts = 0, start_cuts = 0, fsck_notes = 0;
        long k = 0;
        for (;; k++) {
            SCOPED_TRACE(::testing::Message() << "power cut after write " << k);
            file_disk::eeprom() = eeprom_base;
            std::set<uint32_t> written;
            mount(img);
            file_disk::cut_power_after(k);
            const FRESULT r = cmd.run();
            const file_disk::Stats st = file_disk::stats();
            written.insert(file_disk::write_log().begin(), file_disk::write_log().end());
            unmount();
            const bool done = r == FR_OK && long(st.writes + st.programs) < k;
            const bool pending = journal_pending();
            EXPECT_TRUE(!pending || journaled(cmd));

            // At the cut, as another system would find the card.
            const VolumeScan cut = scan_volume(img);
            const int where = check(cut);
            if (moves && where == kAtNeither) {
                EXPECT_TRUE(pending);  // only the journal's writes leave the object in no entry
                EXPECT_EQ(cut.lost, held);
            } else if (moves) {
                EXPECT_LE(cut.lost, cmd.grows ? 1u : 0u);
            } else {
                EXPECT_LE(cut.lost, object ? held : 1u);
            }
            const int rc = check_fsck(kCutLeftovers, &fsck_notes);
            if (done) {
                EXPECT_EQ(where, cmd.after ? kAtNew : kAtNeither);
                EXPECT_EQ(rc, 0);
            } else {
                at_cut[where]++;
                pending_cuts += pending;
            }

            // The next start; while the move's card writes are not all done,
            // that start is cut in turn after each of its own writes.
            const std::map<uint32_t, std::string> cut_state = read_sectors(img, written);
            const std::vector<uint8_t> eeprom_at_cut = file_disk::eeprom();
            bool unused;
            const int now = next_start(-1, pending, cut_state, eeprom_at_cut, &unused, &written, &fsck_notes);
            if (!done) after_start[now]++;
            if (pending && st.writes < whole.writes) {
                for (long j = 0; !HasFailure(); j++) {
                    SCOPED_TRACE(::testing::Message() << "next start cut after write " << j);
                    bool finished = false;
                    next_start(j, pending, cut_state, eeprom_at_cut, &finished, &written, &fsck_notes);
                    if (finished) break;
                    start_cuts++;
                }
            }

            restore(img, pristine, written);  // back to the base volume
            if (done || HasFailure()) break;
        }
        file_disk::eeprom() = blank;
        if (!journaled(cmd)) {
            EXPECT_EQ(whole.programs, 0u);
        }
        printf("%s, %s, EEPROM %s: %lu block writes, %lu EEPROM words; cuts after 0 to %ld of them: at the cut "
               "%u at the old name, %u at the new, %u at neither (journal pending at %u); after the next start "
               "%u at the old name, %u at the new, %u at neither; %u cuts of those starts; fsck.fat -n notes "
               "after %u\n",
               kind_name(GetParam()), cmd.what, c.eeprom, whole.writes, whole.programs, k - 1, at_cut[kAtOld], at_cut[kAtNew],
               at_cut[kAtNeither], pending_cuts, after_start[kAtOld], after_start[kAtNew], after_start[kAtNeither],
               start_cuts, fsck_notes);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(slurp(img.path) == pristine);
}

INSTANTIATE_TEST_SUITE_P(Volumes, TreePowerCut, ::testing::Values(Kind::Fat12, Kind::Fat16, Kind::Fat32),
                         [](const ::testing::TestParamInfo<Kind> &i) { return kind_name(i.param); });

}  // namespace
