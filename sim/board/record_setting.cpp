/*
 * Turns a setting written as text into the bytes of a settings record and patches records in a
 * simulated EEPROM image. A field table has to be loaded first, since encoding looks each name up
 * there and fails without it. The offset and bytes that encoding yields are in the form
 * store_setting_bytes takes. Both store functions work by read, modify and write: they start from
 * the newest whole copy, change a few bytes, and write the result as a further copy with its own
 * revision.
 */
#include "board/record_setting.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/eeprom_map.h"
#include "base/stored_record.h"
#include "board/scenario_line.h"
#include "peripherals/eeprom_model.h"

namespace {

std::string number(double v) {
    char buf[32];
    // Ten significant digits print the 32-bit limits in full; plain %g would turn 4294967295 into
    // 4.29497e+09.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Lowest byte first: 0x1234 with n = 2 appends 34 then 12. n may be at most 4, as a shift by 32 is
// undefined.
void little_endian(uint32_t v, size_t n, std::vector<uint8_t> *bytes) {
    for (size_t i = 0; i < n; i++) bytes->push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

void SettingTable::load(const SettingField *fields, unsigned count) {
    fields_.clear();
    for (unsigned i = 0; i < count; i++) {
        Field f{fields[i].name, fields[i], {}};
        // The permitted values are copied here, and encode reads this copy rather than the table's
        // pointer.
        if (fields[i].values) f.values.assign(fields[i].values, fields[i].values + fields[i].value_count);
        fields_.push_back(std::move(f));
    }
}

bool SettingTable::encode(const std::string &name, const std::string &value, size_t *offset,
                          std::vector<uint8_t> *bytes, std::string *error) const {
    const Field *found = nullptr;
    // The search runs to the end, so the last of two equal names wins.
    for (const Field &k : fields_)
        if (name == k.name) found = &k;
    if (!found) {
        *error = loaded() ? "unknown setting '" + name + "'" : "no field table (the firmware was not loaded)";
        return false;
    }
    const SettingField &f = found->field;
    *offset = f.offset;
    bytes->clear();
    if (f.type == SETTING_TEXT) {
        std::string text;
        if (value.size() < 2 || value.front() != '"' || value.back() != '"' ||
            !unescape(value.substr(1, value.size() - 2), &text)) {
            *error = name + " takes a double-quoted text";
            return false;
        }
        // Strictly less than the width, so a terminating zero always fits: a width of 16 takes 15
        // characters.
        if (text.size() >= f.width || text.find('\0') != std::string::npos) {
            *error = name + " holds at most " + std::to_string(f.width - 1) + " characters";
            return false;
        }
        const char *why = setting_text_refusal(&f, text.data(), text.size());
        if (why) {
            *error = name + " refused: " + why;
            return false;
        }
        bytes->assign(text.begin(), text.end());
        // Zero padding to the full width overwrites the whole tail of a longer earlier text.
        bytes->resize(f.width, 0);
        return true;
    }
    if (f.type == SETTING_FLAGS) {
        if (value.size() != f.width || value.find_first_not_of("01") != std::string::npos) {
            *error = name + " takes " + std::to_string(f.width) + " digits 0 or 1";
            return false;
        }
        // One byte per digit: "101" gives 01 00 01.
        for (char c : value) bytes->push_back(uint8_t(c - '0'));
        return true;
    }
    char *end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    const bool integral = f.type != SETTING_FLOAT;
    // The empty text needs its own test, because strtod leaves end at the terminator there and
    // returns 0. Whole numbers may still be written as 1e3.
    if (value.empty() || *end || !std::isfinite(v) || (integral && v != std::floor(v))) {
        *error = name + " takes " + (integral ? "a whole number" : "a number");
        return false;
    }
    // A field with neither check is limited only by its type below.
    bool accepted = true;
    std::string accepts;
    if (f.check == SETTING_RANGE) {
        accepted = v >= double(f.min) && v <= double(f.max);
        accepts = number(f.min) + " to " + number(f.max);
    } else if (f.check == SETTING_SET) {
        accepted = false;
        for (int32_t x : found->values) {
            accepted = accepted || v == double(x);
            accepts += (accepts.empty() ? "" : ", ") + std::to_string(x);
        }
    }
    const double lo = f.type == SETTING_I32 ? -2147483648.0 : 0.0;
    const double hi = f.type == SETTING_U8 ? 255.0 : f.type == SETTING_I32 ? 2147483647.0 : 4294967295.0;
    // This must precede the casts below, since converting an out-of-range double to an integer is
    // undefined. Its message replaces the field's own: 300 for a U8 reports 0 to 255.
    if (integral && (v < lo || v > hi)) {
        accepted = false;
        accepts = number(lo) + " to " + number(hi);
    }
    if (!accepted) {
        *error = name + " accepts " + accepts;
        return false;
    }
    switch (f.type) {
    case SETTING_U8: little_endian(uint32_t(v), 1, bytes); break;
    case SETTING_U32: little_endian(uint32_t(v), 4, bytes); break;
    // Goes through int32_t because a negative double has no defined direct conversion to unsigned;
    // -1 becomes FF FF FF FF.
    case SETTING_I32: little_endian(uint32_t(int32_t(v)), 4, bytes); break;
    default: {
        // Stored as the bits of a single: 1.5 is 0x3FC00000, so 00 00 C0 3F.
        const float single = float(v);
        uint32_t raw;
        std::memcpy(&raw, &single, 4);
        little_endian(raw, 4, bytes);
        break;
    }
    }
    return true;
}

std::vector<uint8_t> settings_copy_bytes(const systemData &rec, uint32_t revision) {
    std::vector<uint8_t> copy(sizeof rec + STORED_TRAILER_BYTES);
    stored_encode(kSettingsPlace, &rec, revision, copy.data());
    return copy;
}

// The newer whole copy of a record in the EEPROM and its revision; -1 for none.
static int newest_copy(const EepromStore &eeprom, const StoredRecordPlace &place, uint32_t *revision) {
    bool damaged;
    return stored_image_newest(place, eeprom.bytes.data(), revision, &damaged);
}

// Writes `record` as the copy after the newest, as the firmware's store does.
static void store_next(EepromStore &eeprom, const StoredRecordPlace &place, const void *record) {
    uint32_t revision;
    const int newest = newest_copy(eeprom, place, &revision);
    std::vector<uint8_t> copy(place.size + STORED_TRAILER_BYTES);
    stored_encode(place, record, newest >= 0 ? revision + 1 : 1, copy.data());
    // The newest copy stays untouched: if it is copy 0 at revision 7, copy 1 is written at
    // revision 8. With none, copy 0 gets revision 1.
    eeprom.write_bytes(place.copy_address[newest >= 0 ? 1 - newest : 0], copy);
}

void store_gdata_offset(EepromStore &eeprom, uint32_t offset) {
    uint32_t revision;
    const int newest = newest_copy(eeprom, kStatePlace, &revision);
    // Without a whole copy, all but the offset word stays zero.
    uint8_t state[STATE_RECORD_BYTES] = {0};
    if (newest >= 0) std::memcpy(state, &eeprom.bytes[kStatePlace.copy_address[newest]], sizeof state);
    stored_put_word(state + 8, offset);
    store_next(eeprom, kStatePlace, state);
}

void store_setting_bytes(EepromStore &eeprom, size_t offset, const std::vector<uint8_t> &bytes) {
    uint32_t revision;
    const int newest = newest_copy(eeprom, kSettingsPlace, &revision);
    systemData rec;
    // Without a whole copy, the bytes lying at the first copy's address serve as the base, not
    // zeros.
    std::memcpy(&rec, &eeprom.bytes[kSettingsPlace.copy_address[newest >= 0 ? newest : 0]], sizeof rec);
    // Bytes that would run past the record's end are dropped.
    for (size_t i = 0; i < bytes.size() && offset + i < sizeof rec; i++) reinterpret_cast<uint8_t *>(&rec)[offset + i] = bytes[i];
    store_next(eeprom, kSettingsPlace, &rec);
}
