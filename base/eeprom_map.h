// Where each stored record lives in the 2 KiB EEPROM. Every record is a
// pair of checked copies (base/stored_record.h). The settings keep the place
// and layout that earlier builds stored without a check word at 0x400, so
// images read from units in the field still load.
#pragma once
#include <stdint.h>

#include "base/stored_record.h"
#include "base/sysdata.h"

enum : uint32_t {
    // The deployment state: two copies of 16 bytes and a trailer.
    EEPROM_STATE_COPY0 = 0x000,
    EEPROM_STATE_COPY1 = 0x020,
    // A file move under way on the card: two copies of up to
    // EEPROM_INTENT_MAX_BYTES and a trailer.
    EEPROM_INTENT_COPY0 = 0x100,
    EEPROM_INTENT_COPY1 = 0x280,
    EEPROM_INTENT_MAX_BYTES = 0x180 - STORED_TRAILER_BYTES,
    // The settings: the first copy where earlier builds kept the record.
    EEPROM_SETTINGS_COPY0 = 0x400,
    EEPROM_SETTINGS_COPY1 = 0x600,
};

// The trailer's kind word of each record ("CVS1", "CVD1", "CVM1").
enum : uint32_t {
    STORED_KIND_SETTINGS = 0x31535643u,
    STORED_KIND_STATE = 0x31445643u,
    STORED_KIND_MOVE_INTENT = 0x314D5643u,
};

enum { STATE_RECORD_BYTES = 16 };

constexpr StoredRecordPlace kSettingsPlace = {
    {EEPROM_SETTINGS_COPY0, EEPROM_SETTINGS_COPY1}, sizeof(systemData), STORED_KIND_SETTINGS};
constexpr StoredRecordPlace kStatePlace = {
    {EEPROM_STATE_COPY0, EEPROM_STATE_COPY1}, STATE_RECORD_BYTES, STORED_KIND_STATE};

// Whether a whole EEPROM image in memory holds an earlier build's settings:
// a record at the first copy's place and nothing of this format written
// (its trailer and the second copy erased).
inline bool earlier_settings_image(const uint8_t *image) {
    const uint8_t *copy0 = image + EEPROM_SETTINGS_COPY0;
    return !stored_bytes_blank(copy0, sizeof(systemData)) &&
           stored_bytes_blank(copy0 + sizeof(systemData), STORED_TRAILER_BYTES) &&
           stored_bytes_blank(image + EEPROM_SETTINGS_COPY1, sizeof(systemData) + STORED_TRAILER_BYTES);
}
