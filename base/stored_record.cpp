/*
 * Loads and saves a record kept as two checked copies in the EEPROM, a word at a time. A load
 * examines both copies, reads the newer valid one and leaves its place in the cursor; a save uses
 * that cursor to choose the other copy, so a load comes first. The newest copy is not touched
 * while its successor is being written.
 */
#include "base/stored_record.h"

#include "chip/chip.h"

static uint32_t read_word(uint32_t address) {
    uint32_t w;
    EEPROMRead(&w, address, 4);
    return w;
}

// Reads one copy word by word and judges it, without a buffer of its size.
static StoredCopyCondition examine(const StoredRecordPlace &place, uint32_t address, uint32_t *revision) {
    uint32_t crc = 0;
    bool blank = true;
    uint32_t kind = 0;
    // Spans the record, kind and revision, which is what the CRC covers. With 376 record bytes,
    // kind is at 376, revision at 380 and the check word at 384.
    for (uint32_t i = 0; i < place.size + 8; i += 4) {
        const uint32_t w = read_word(address + i);
        blank = blank && w == 0xFFFFFFFFu;
        uint8_t bytes[4];
        stored_put_word(bytes, w);
        crc = stored_crc32(crc, bytes, 4);
        if (i == place.size) kind = w;
        // Set even for a damaged copy; stored_pick looks at it only when the copy is valid.
        if (i == place.size + 4) *revision = w;
    }
    const uint32_t check = read_word(address + place.size + 8);
    if (blank && check == 0xFFFFFFFFu) return STORED_COPY_BLANK;
    return kind == place.kind && check == crc ? STORED_COPY_VALID : STORED_COPY_DAMAGED;
}

StoredLoad stored_record_load(const StoredRecordPlace &place, void *record, StoredCursor *cursor) {
    StoredLoad load = {};
    uint32_t rev[2] = {0, 0};
    for (int c = 0; c < 2; c++) load.condition[c] = examine(place, place.copy_address[c], &rev[c]);
    const int pick = stored_pick(load.condition[0] == STORED_COPY_VALID, rev[0], load.condition[1] == STORED_COPY_VALID,
                                 rev[1]);
    // With no valid copy the record is left as it was, and the next save starts at copy 0 with
    // revision 1.
    cursor->valid = pick >= 0;
    if (pick < 0) return load;
    load.found = true;
    load.copy = (uint8_t)pick;
    load.revision = rev[pick];
    EEPROMRead((uint32_t *)record, place.copy_address[pick], place.size);
    cursor->copy = load.copy;
    cursor->revision = load.revision;
    return load;
}

// Programs one word unless the EEPROM already holds it.
static uint32_t program_word(uint32_t address, uint32_t value) {
    if (read_word(address) == value) return 0;
    return EEPROMProgram(&value, address, 4);
}

uint32_t stored_record_save(const StoredRecordPlace &place, const void *record, StoredCursor *cursor) {
    const uint8_t *bytes = (const uint8_t *)record;
    if (cursor->valid) {
        bool same = true;
        for (uint32_t i = 0; same && i < place.size; i += 4)
            same = read_word(place.copy_address[cursor->copy] + i) == stored_word_at(bytes + i);
        if (same) return 0;
    }
    const uint8_t target = cursor->valid ? (uint8_t)(1 - cursor->copy) : 0;
    const uint32_t revision = cursor->valid ? cursor->revision + 1 : 1;
    const uint32_t address = place.copy_address[target];
    uint32_t crc = 0;
    for (uint32_t i = 0; i < place.size; i += 4) {
        const uint32_t status = program_word(address + i, stored_word_at(bytes + i));
        if (status != 0) return status;
        crc = stored_crc32(crc, bytes + i, 4);
    }
    uint8_t trailer[8];
    stored_put_word(trailer, place.kind);
    stored_put_word(trailer + 4, revision);
    crc = stored_crc32(crc, trailer, 8);
    const uint32_t words[3] = {place.kind, revision, crc};
    for (int i = 0; i < 3; i++) {
        const uint32_t status = program_word(address + place.size + 4 * (uint32_t)i, words[i]);
        if (status != 0) return status;
    }
    // Reached only when each word went in. After a failure the cursor still names the old copy, so
    // a retry writes the same target and revision, skipping words already there.
    cursor->valid = true;
    cursor->copy = target;
    cursor->revision = revision;
    return 0;
}
