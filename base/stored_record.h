// A record kept in the EEPROM as a pair of copies. Each copy is the record's
// bytes followed by a trailer: a word naming the record's kind, a revision
// count and a CRC-32 of everything before it. A store writes the copy that
// does not hold the newest valid revision, so a power cut at any word leaves
// the other copy whole; at start-up the newer valid copy wins.
//
// The encoding is inline, so that the simulator and the host tools build and
// read the same images without calling into the firmware.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct StoredRecordPlace {
    uint32_t copy_address[2];  // EEPROM byte address of each copy (word aligned)
    uint32_t size;             // record bytes, a multiple of four
    uint32_t kind;             // the trailer's first word: which record this is
};

enum { STORED_TRAILER_BYTES = 12 };

// CRC-32 (IEEE 802.3, reflected, as zlib's crc32), continued from `crc`.
inline uint32_t stored_crc32(uint32_t crc, const void *data, size_t n) {
    const uint8_t *p = (const uint8_t *)data;
    crc = ~crc;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline uint32_t stored_word_at(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void stored_put_word(uint8_t *p, uint32_t v) {
    for (int b = 0; b < 4; b++) p[b] = (uint8_t)(v >> (8 * b));
}

// One copy as stored: `out` takes place.size + STORED_TRAILER_BYTES bytes.
inline void stored_encode(const StoredRecordPlace &place, const void *record, uint32_t revision, uint8_t *out) {
    memcpy(out, record, place.size);
    stored_put_word(out + place.size, place.kind);
    stored_put_word(out + place.size + 4, revision);
    stored_put_word(out + place.size + 8, stored_crc32(0, out, place.size + 8));
}

// Whether the copy's bytes are whole and of this kind; its revision if so.
inline bool stored_copy_valid(const StoredRecordPlace &place, const uint8_t *copy, uint32_t *revision) {
    if (stored_word_at(copy + place.size) != place.kind) return false;
    if (stored_word_at(copy + place.size + 8) != stored_crc32(0, copy, place.size + 8)) return false;
    *revision = stored_word_at(copy + place.size + 4);
    return true;
}

// Whether revision `a` is newer than `b` (by difference, across the wrap).
inline bool stored_revision_newer(uint32_t a, uint32_t b) { return (int32_t)(a - b) > 0; }

// The copy that a load takes from two copies' validity and revisions: the
// newer valid one, copy 0 on a tie; -1 when neither is valid.
inline int stored_pick(bool valid0, uint32_t rev0, bool valid1, uint32_t rev1) {
    if (valid0 && valid1) return stored_revision_newer(rev1, rev0) ? 1 : 0;
    if (valid0) return 0;
    if (valid1) return 1;
    return -1;
}

inline bool stored_bytes_blank(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i] != 0xFF) return false;
    return true;
}

// The copy a load takes from a whole EEPROM image in memory (the simulator's
// board file, a tool's image): its index, or -1 when neither is whole; its
// revision; whether a copy that was written fails its check.
inline int stored_image_newest(const StoredRecordPlace &place, const uint8_t *image, uint32_t *revision,
                               bool *damaged) {
    bool valid[2];
    uint32_t rev[2] = {0, 0};
    *damaged = false;
    for (int c = 0; c < 2; c++) {
        const uint8_t *copy = image + place.copy_address[c];
        valid[c] = stored_copy_valid(place, copy, &rev[c]);
        if (!valid[c] && !stored_bytes_blank(copy, place.size + STORED_TRAILER_BYTES)) *damaged = true;
    }
    const int pick = stored_pick(valid[0], rev[0], valid[1], rev[1]);
    *revision = pick >= 0 ? rev[pick] : 0;
    return pick;
}

enum StoredCopyCondition : uint8_t {
    STORED_COPY_VALID,
    STORED_COPY_BLANK,    // never written (all 0xFF)
    STORED_COPY_DAMAGED,  // written, but its check fails
};

// What a load found. `record` holds the chosen copy's bytes when `found`.
struct [[nodiscard]] StoredLoad {
    bool found;
    uint8_t copy;  // the copy taken
    uint32_t revision;
    StoredCopyCondition condition[2];
    bool any_damaged() const {
        return condition[0] == STORED_COPY_DAMAGED || condition[1] == STORED_COPY_DAMAGED;
    }
};

// Where the last load or store left a record: which copy holds the newest
// revision. A store writes the other one.
struct StoredCursor {
    bool valid;
    uint8_t copy;
    uint32_t revision;
};

#if !defined(CORVANEL_STORED_RECORD_HOST_ONLY)
// Checks both copies, reads the one to use into `record` (place.size bytes)
// and notes in `cursor` where the next store goes.
StoredLoad stored_record_load(const StoredRecordPlace &place, void *record, StoredCursor *cursor);
// Stores `record` unless the newest copy already holds it: the other copy
// is written (only the words that differ), trailer last, and becomes the
// newest. 0 on success, else the EEPROM's status; the cursor moves only on
// success.
[[nodiscard]] uint32_t stored_record_save(const StoredRecordPlace &place, const void *record, StoredCursor *cursor);
#endif
