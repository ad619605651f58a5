/*
 * Keeps the EEPROM's contents in memory, backed by a file, and puts the controller's registers in
 * front of them. EepromModel turns its block and offset into a word index and passes reads and
 * programs to EepromStore, which notes in unsaved_ whether the file lags behind. Data changes at
 * once, while the DONE register shows the controller working until the programming time has
 * passed. open() has to run before words are used, since it gives the byte array its size.
 */
#include "peripherals/eeprom_model.h"

#include <cstdio>

#include "runtime/board_files.h"
#include "chip/tm4c123.h"

// Programming one word takes a few tens of microseconds in the data sheet's typical case.
static constexpr SimTime kProgramTime = 50 * kUs;

bool EepromStore::open(const std::string &path, bool create_blank, const std::vector<uint8_t> &factory) {
    path_ = path;
    bytes.assign(EEPROM_BYTES, 0xFF);
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // A file of the full size or longer is accepted. A shorter one counts as absent, and the
        // bytes it did supply are wiped again.
        if (n == bytes.size()) return true;
        bytes.assign(EEPROM_BYTES, 0xFF);
    }
    if (!create_blank)
        for (size_t i = 0; i < factory.size() && i + 0x400 < bytes.size(); i++) bytes[0x400 + i] = factory[i];
    // Set even for a blank store, so that save() does not return early and the file gets created.
    unsaved_ = true;
    std::string error;
    return save(&error);
}

bool EepromStore::save(std::string *error) {
    if (!unsaved_ || path_.empty()) return true;
    if (!replace_file(path_, std::string(bytes.begin(), bytes.end()), error)) return false;
    // Cleared only after the file was replaced, so a failed save is tried again by the next call.
    unsaved_ = false;
    return true;
}

uint32_t EepromStore::word(uint32_t index) const {
    // The index wraps at the end of the store: with 2 KiB there are 512 words, and index 512 is
    // word 0. Bytes are stored lowest first.
    const size_t i = (index % (EEPROM_BYTES / 4)) * 4;
    return uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 | uint32_t(bytes[i + 3]) << 24;
}

void EepromStore::program(uint32_t index, uint32_t value) {
    const size_t i = (index % (EEPROM_BYTES / 4)) * 4;
    for (int b = 0; b < 4; b++) {
        // Compared before the byte is overwritten. Programming the value already there counts in
        // programs_ but causes no save.
        if (bytes[i + b] != uint8_t(value >> (8 * b))) unsaved_ = true;
        bytes[i + b] = uint8_t(value >> (8 * b));
    }
    programs_++;
}

void EepromStore::write_bytes(size_t address, const std::vector<uint8_t> &data) {
    for (size_t i = 0; i < data.size() && address + i < bytes.size(); i++) bytes[address + i] = data[i];
    unsaved_ = true;
    std::string error;
    if (!save(&error)) std::fprintf(stderr, "corvanel-sim: %s\n", error.c_str());
}

// Wraps within the block: after the last word comes the first of the same block, and block_ stays.
void EepromModel::step() { offset_ = (offset_ + 1) % EEPROM_BLOCK_WORDS; }

uint32_t EepromModel::read(uint32_t off) {
    switch (off) {
    // Blocks of 64 bytes in the upper half, words in the lower: 2048 bytes read as 0x00200200.
    case EEPROM_O_SIZE: return ((EEPROM_BYTES / 64) << 16) | (EEPROM_BYTES / 4);
    case EEPROM_O_BLOCK: return block_;
    case EEPROM_O_OFFSET: return offset_;
    case EEPROM_O_RDWR: return store_.word(block_ * EEPROM_BLOCK_WORDS + offset_);
    case EEPROM_O_RDWRINC: {
        const uint32_t v = store_.word(block_ * EEPROM_BLOCK_WORDS + offset_);
        step();
        return v;
    }
    case EEPROM_O_DONE: return sched_.now() < busy_until_ ? uint32_t(EEPROM_DONE_WORKING) : done_status_;
    case EEPROM_O_SUPP: return store_.fail_init ? uint32_t(EEPROM_SUPP_PRETRY) : 0u;
    default: return unmodelled();
    }
}

void EepromModel::write(uint32_t off, uint32_t v) {
    switch (off) {
    case EEPROM_O_BLOCK: block_ = v % (EEPROM_BYTES / 64); break;
    case EEPROM_O_OFFSET: offset_ = v % EEPROM_BLOCK_WORDS; break;
    case EEPROM_O_RDWR:
    case EEPROM_O_RDWRINC:
        // Tested before the decrement: with 2 left, two programs succeed and the third finds 0 and
        // is refused. fail_program then stays set, so later ones are refused too; -1 passes both
        // tests.
        if (store_.programs_until_cut == 0) store_.fail_program = true;
        if (store_.programs_until_cut > 0) store_.programs_until_cut--;
        done_status_ = store_.fail_program ? uint32_t(EEPROM_DONE_NOPERM) : 0u;
        if (!store_.fail_program) store_.program(block_ * EEPROM_BLOCK_WORDS + offset_, v);
        busy_until_ = sched_.now() + kProgramTime;
        // An empty event marks the end of the programming time in the scheduler; the DONE register
        // itself just compares times.
        sched_.at(busy_until_, [] {});
        if (off == EEPROM_O_RDWRINC) step();
        break;
    default: unmodelled(); break;
    }
}
