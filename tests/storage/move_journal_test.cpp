// The move journal at the next mount, and what it costs in EEPROM words. A
// move between directories is cut (the card and the EEPROM stop taking
// writes) right after its journal is stored, or after its first card write;
// then the card is changed or not before the next mount. That mount finishes
// the move when the card is the same volume with the new entry's slot still
// free, and otherwise drops it without a write; either way the journal is
// empty afterwards, except on a write-protected card, where it waits.
#include <string.h>

#include "storage/move_intent.h"
#include "tests/storage/fat_tools.h"

using namespace fat_tools;

namespace {

bool journal(MoveIntent *mi) { return move_intent_load(mi); }

class MoveJournal : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_FAT_TOOLS();
        img_ = make_image(GetParam(), "journal");
        mount(img_);
        EXPECT_EQ(f_mkdir("/SUB"), FR_OK);
        EXPECT_EQ(ff_write("/A.TXT", data_), FR_OK);
        EXPECT_EQ(ff_write("/OTHER.TXT", "other"), FR_OK);
        unmount();
        file_disk::eeprom().assign(2048, 0xFF);
        pristine_ = slurp(img_.path);
    }
    void TearDown() override { file_disk::set_protected(false); }

    // The move cut after `card_writes` of its card writes (0: right after
    // its journal). Leaves the journal pending.
    void cut_move(unsigned card_writes) {
        for (long k = 0;; k++) {
            restore_sectors(img_, pristine_, dirty_);
            dirty_.clear();
            file_disk::eeprom().assign(2048, 0xFF);
            mount(img_);
            file_disk::cut_power_after(k);
            f_rename("/A.TXT", "/SUB/A.TXT");
            const unsigned long writes = file_disk::stats().writes;
            dirty_ = file_disk::write_log();
            unmount();
            file_disk::cut_power_after(-1);  // the power back
            MoveIntent mi;
            if (journal(&mi) && writes == card_writes) return;
            ASSERT_LT(k, 100);
        }
    }
    // Bytes put on the card by another system.
    void patch(size_t at, const std::string &bytes) {
        std::fstream f(img_.path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(at));
        f.write(bytes.data(), std::streamsize(bytes.size()));
        dirty_.push_back(uint32_t(at / 512));
    }
    // The next start: its first mount, and what it wrote on the card.
    std::vector<uint32_t> start() {
        mount(img_);
        DIR d;
        EXPECT_EQ(f_opendir(&d, "/"), FR_OK);
        const std::vector<uint32_t> written = file_disk::write_log();
        dirty_.insert(dirty_.end(), written.begin(), written.end());
        unmount();
        return written;
    }
    void expect_at(const char *path) {
        const VolumeScan v = scan_volume(img_);
        EXPECT_EQ(v.shared, std::vector<std::string>{});
        EXPECT_EQ(v.entries.count("/A.TXT") + v.entries.count("/SUB/A.TXT"), 1u);
        EXPECT_EQ(mtools_read(img_, path), data_);
        std::string out;
        EXPECT_EQ(fsck(img_, &out), 0) << out;
    }

    Image img_;
    std::string pristine_;
    std::vector<uint32_t> dirty_;  // sectors changed since the base volume
    const std::string data_ = std::string(3000, 'a');
};


TEST_P(MoveJournal, TheNextMountFinishesTheMoveOfTheSameVolumeOnly) {
    enum Change { kNone, kSerial, kSlotTaken };
    struct Case {
        const char *what;
        unsigned card_writes;  // of the move, before the cut
        Change change;         // of the card, before the next start
        const char *at;        // where the file is afterwards
    };
    const Case cases[] = {
        {"cut right after the journal", 0, kNone, "/SUB/A.TXT"},
        {"cut after the old entry went", 1, kNone, "/SUB/A.TXT"},
        {"another volume: its serial differs", 0, kSerial, "/A.TXT"},
        {"the new entry's slot taken since", 0, kSlotTaken, "/A.TXT"},
    };
    const bool fat32 = GetParam() == Kind::Fat32;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cut_move(c.card_writes);
        MoveIntent mi;
        ASSERT_TRUE(journal(&mi));
        if (c.change == kSerial) {  // in the boot sector and its FAT32 backup
            const size_t at = fat32 ? 67 : 39;
            const std::string serial(1, char(pristine_[at] ^ 0x5A));
            patch(at, serial);
            if (fat32) patch(6 * 512 + at, serial);
        } else if (c.change == kSlotTaken) {  // an empty file made there by another system
            patch(size_t(mi.new_sect) * 512 + mi.new_index * 32u, "TAKEN   TXT\x20");
        }
        const std::vector<uint32_t> written = start();
        EXPECT_FALSE(journal(&mi));
        if (strcmp(c.at, "/A.TXT") == 0) {
            EXPECT_EQ(written, std::vector<uint32_t>{});
        }
        expect_at(c.at);
    }
}

// A journal naming places outside the volume, though whole and of this
// volume, is dropped without a write.
TEST_P(MoveJournal, AJournalNamingSectorsOutsideTheVolumeIsDropped) {
    cut_move(0);
    MoveIntent mi;
    ASSERT_TRUE(journal(&mi));
    for (uint32_t MoveIntent::*field : {&MoveIntent::old_sect, &MoveIntent::new_sect, &MoveIntent::dotdot_sect}) {
        MoveIntent bad = mi;
        bad.*field = 0xFFFFFFF0u;
        ASSERT_EQ(move_intent_store(bad), 0u);
        EXPECT_EQ(start(), std::vector<uint32_t>{});
        EXPECT_FALSE(journal(&bad));
    }
    expect_at("/A.TXT");
}

// On a write-protected card the journal waits for a card that takes writes.
TEST_P(MoveJournal, AWriteProtectedCardKeepsTheJournalPending) {
    cut_move(1);
    file_disk::set_protected(true);
    EXPECT_EQ(start(), std::vector<uint32_t>{});
    MoveIntent mi;
    EXPECT_TRUE(journal(&mi));
    file_disk::set_protected(false);
    start();
    EXPECT_FALSE(journal(&mi));
    expect_at("/SUB/A.TXT");
}

// The EEPROM words a move programs: none within a directory; between
// directories, the first move writes both copies whole (the journal, then
// the empty journal), a later one only the journal's words that differ and
// two trailer words (revision, check), and two to empty it again.
TEST_P(MoveJournal, AMoveProgramsFewEepromWords) {
    auto words_differing = [](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, uint32_t from,
                              uint32_t to) {
        unsigned n = 0;
        for (uint32_t i = from; i < to; i += 4) n += memcmp(&a[i], &b[i], 4) != 0;
        return n;
    };
    constexpr uint32_t kWords = sizeof(MoveIntent) / 4 + 3;  // a copy with its trailer
    constexpr uint32_t kCopy0 = 0x100, kCopy1 = 0x280;       // base/eeprom_map.h
    mount(img_);
    ASSERT_EQ(f_rename("/OTHER.TXT", "/OTHER2.TXT"), FR_OK);
    EXPECT_EQ(file_disk::stats().programs, 0u);
    ASSERT_EQ(f_rename("/A.TXT", "/SUB/A.TXT"), FR_OK);
    EXPECT_EQ(file_disk::stats().programs, 2 * kWords);
    unmount();
    const std::vector<uint8_t> first = file_disk::eeprom();
    mount(img_);
    ASSERT_EQ(f_rename("/OTHER2.TXT", "/SUB/OTHER.TXT"), FR_OK);
    const unsigned long programs = file_disk::stats().programs;
    unmount();
    const std::vector<uint8_t> second = file_disk::eeprom();
    EXPECT_EQ(words_differing(first, second, kCopy1, kCopy1 + 4 * kWords), 2u);  // the empty journal
    const unsigned journal_words = words_differing(first, second, kCopy0, kCopy0 + 4 * kWords);
    EXPECT_LT(journal_words, kWords);
    EXPECT_EQ(programs, journal_words + 2);
    EXPECT_EQ(words_differing(first, second, 0, 2048), journal_words + 2);
}

INSTANTIATE_TEST_SUITE_P(Volumes, MoveJournal, ::testing::Values(Kind::Fat16, Kind::Fat32),
                         [](const ::testing::TestParamInfo<Kind> &i) { return kind_name(i.param); });

}  // namespace
