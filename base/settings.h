// One table of the settings record's fields: where each lives, its type and
// width, and what the menus accept for it; and the rules between fields.
// The menus, the check of a record loaded from the EEPROM, the host settings
// tool and the simulator's scenario lines all take them from here.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base/sysdata.h"

enum SettingType : uint8_t {
    SETTING_FLOAT,  // float
    SETTING_U32,    // uint32_t
    SETTING_I32,    // int32_t
    SETTING_U8,     // one byte
    SETTING_TEXT,   // char[width], zero-terminated within the width
    SETTING_FLAGS,  // `count` bytes, each 0 or 1
};

enum SettingCheck : uint8_t {
    SETTING_ANY,    // no constraint
    SETTING_RANGE,  // min <= value <= max
    SETTING_SET,    // one of values[0..value_count-1]
    SETTING_TERMINATED,  // text ends within its width; flags are 0 or 1
    SETTING_FILE_NAME,   // text that is a usable data file name (data_file_name_refusal)
};

struct SettingField {
    const char *name;
    uint16_t offset;
    uint8_t type;   // SettingType
    uint8_t width;  // bytes (text: width including the terminating zero)
    uint8_t check;  // SettingCheck
    uint8_t value_count;
    float min, max;         // SETTING_RANGE
    const int32_t *values;  // SETTING_SET
    const char *unit;       // for people: "V", "s", "" ...
};

extern const SettingField kSettingFields[];
extern const unsigned kSettingFieldCount;

// The field of that name, or null.
const SettingField *setting_find(const char *name);
// The field at that offset of the record, or null; with offsetof the
// compiler checks the name.
const SettingField *setting_at(size_t offset);
#define SETTING_OF(field) setting_at(offsetof(systemData, field))
// Whether a numeric value is one the field accepts (its range or set); a
// field without a constraint takes any bytes.
bool setting_accepts(const SettingField *f, double value);
// The numeric value of a field of `rec` (not for text or flags).
double setting_get(const systemData *rec, const SettingField *f);
// Whether the whole field of `rec` is acceptable (numbers in range or set,
// text terminated, a usable file name, flags 0 or 1). Fields no operator
// sets are not judged.
bool setting_field_valid(const systemData *rec, const SettingField *f);

// Why the `length` bytes at `name` cannot be the data file, or null when
// they can: one 8.3 name in the card's root (1 to 8 characters, optionally a
// dot and 1 to 3 more) of the characters a short name may hold, printable
// ASCII only, and not one of the unit's own files, snapshot.txt and
// Error.txt, in any case. What the card layer creates under that name is
// then the data file itself. Inline, so that the simulator checks scenario
// lines with the same rule without calling into the firmware.
inline const char *data_file_name_refusal(const char *name, size_t length) {
    static const char kOneDot[] = "one dot, between name and extension";
    // The characters a short name may hold besides letters and digits.
    static const char kSymbols[] = "!#$%&'()-@^_`{}~";
    static const char *const kOwnFiles[] = {"SNAPSHOT.TXT", "ERROR.TXT"};
    if (length == 0) return "empty";
    size_t dot = length;
    for (size_t i = 0; i < length; i++) {
        const char c = name[i];
        if (c == '.') {
            if (dot != length) return kOneDot;
            dot = i;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                     (c != 0 && strchr(kSymbols, c) != nullptr))) {
            return "letters, digits and !#$%&'()-@^_`{}~ only";
        }
    }
    if (dot == 0 || dot + 1 == length) return kOneDot;
    if (dot > 8 || (dot < length && length - dot - 1 > 3)) return "at most 8 characters, a dot and 3 more";
    for (const char *own : kOwnFiles) {
        size_t i = 0;
        for (; i < length && own[i] != 0; i++) {
            const char c = name[i] >= 'a' && name[i] <= 'z' ? (char)(name[i] - 'a' + 'A') : name[i];
            if (c != own[i]) break;
        }
        if (i == length && own[i] == 0) return "snapshot.txt and Error.txt are the unit's own files";
    }
    return nullptr;
}
// Why the text `text` (`length` bytes, not counting a terminator) cannot be
// stored in the text field `f` by its own check, or null when it can (the
// width is the caller's to check).
inline const char *setting_text_refusal(const SettingField *f, const char *text, size_t length) {
    return f->check == SETTING_FILE_NAME ? data_file_name_refusal(text, length) : nullptr;
}

// The sampling period rule: 0 to 3600 s, and when samples are aligned to the
// hour a nonzero divisor of 3600.
bool sampling_period_ok(uint32_t period, uint8_t aligned);

// What settings_enforce changed: each field that took its factory value and
// why (the first SETTINGS_MAX_FIXES; `count` counts them all).
enum { SETTINGS_MAX_FIXES = 32 };
struct SettingsFix {
    const char *field;
    const char *why;
};
struct [[nodiscard]] SettingsFixes {
    unsigned count;
    SettingsFix fix[SETTINGS_MAX_FIXES];
};
// Every rule applied to `rec`: each field in its range or set (text
// terminated, a usable file name), hour alignment only with a period that
// divides the hour, and a period no shorter than one sample at the record's
// pump time, averaging and data rate (polled mode, period 0, has none). A
// field that breaks a rule takes its factory value.
SettingsFixes settings_enforce(systemData *rec);
