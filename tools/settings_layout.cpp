// The configuration record's layout for corvanel-settings, taken from the
// firmware's own field table, so that the tool and the firmware cannot drift.
//
//   corvanel-settings-layout          the table as JSON: where the record lives
//                                     in the EEPROM, every field with its offset,
//                                     type, width, accepted range or set and unit,
//                                     the factory record, and the record line's
//                                     fields A to V with their column names
//   corvanel-settings-layout check    reads one record (its bytes) on standard
//                                     input and prints the name of every field
//                                     the firmware would correct, one a line,
//                                     with a tab and the reason for a text
//                                     field or a rule between fields
//   corvanel-settings-layout image    reads a whole EEPROM image on standard
//                                     input and prints what the firmware would
//                                     load from it: "source" (copy0, copy1,
//                                     earlier, blank or damaged), "revision",
//                                     "damaged" (a copy failed its check: 0 or
//                                     1), "record" (hexadecimal), "state" (the
//                                     deployment state's four words, or none)
//   corvanel-settings-layout store    reads an EEPROM image and then a record
//                                     on standard input and writes the image
//                                     with the record stored as the firmware
//                                     stores it (the other copy, the next
//                                     revision; an earlier build's deployment
//                                     state taken over into its own store)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/record_fields.h"
#include "base/eeprom_map.h"
#include "base/settings.h"
#include "base/stored_record.h"
#include "base/sysdata.h"
#include "chip/tm4c123.h"

static const char *type_name(uint8_t type) {
    switch (type) {
    case SETTING_FLOAT: return "float";
    case SETTING_U32: return "u32";
    case SETTING_I32: return "i32";
    case SETTING_U8: return "u8";
    case SETTING_TEXT: return "text";
    case SETTING_FLAGS: return "flags";
    default: return "?";
    }
}

static const char *check_name(uint8_t check) {
    switch (check) {
    case SETTING_ANY: return "any";
    case SETTING_RANGE: return "range";
    case SETTING_SET: return "set";
    case SETTING_TERMINATED: return "terminated";
    case SETTING_FILE_NAME: return "file_name";
    default: return "?";
    }
}

static void print_layout(void) {
    systemData factory;
    sysdata_factory_defaults(&factory);
    printf("{\n  \"eeprom_size\": %u,\n  \"record_offset\": %u,\n  \"record_size\": %u,\n",
           (unsigned)EEPROM_BYTES, (unsigned)EEPROM_SETTINGS_COPY0, (unsigned)SYSDATA_SIZE);
    printf("  \"data_field_count\": %u,\n  \"fields\": [\n", (unsigned)DATA_FIELD_COUNT);
    for (unsigned i = 0; i < kSettingFieldCount; i++) {
        const SettingField &f = kSettingFields[i];
        printf("    {\"name\": \"%s\", \"offset\": %u, \"type\": \"%s\", \"width\": %u, \"check\": \"%s\", "
               "\"min\": %.9g, \"max\": %.9g, \"values\": [",
               f.name, (unsigned)f.offset, type_name(f.type), (unsigned)f.width, check_name(f.check), (double)f.min,
               (double)f.max);
        for (unsigned k = 0; k < f.value_count; k++) printf("%s%ld", k ? ", " : "", (long)f.values[k]);
        printf("], \"unit\": \"%s\"}%s\n", f.unit, i + 1 < kSettingFieldCount ? "," : "");
    }
    printf("  ],\n  \"record_fields\": [\n");
    for (unsigned i = 0; i < DATA_FIELD_COUNT; i++) {
        const RecordField &f = kRecordFields[i];
        printf("    {\"letter\": \"%c\", \"file\": \"%s\", \"console\": \"%s\"}%s\n", f.letter, f.file_name,
               f.console_name, i + 1 < DATA_FIELD_COUNT ? "," : "");
    }
    printf("  ],\n  \"factory\": \"");
    const unsigned char *bytes = (const unsigned char *)&factory;
    for (unsigned i = 0; i < sizeof factory; i++) printf("%02x", bytes[i]);
    printf("\"\n}\n");
}

static int check_record(void) {
    systemData rec;
    if (fread(&rec, 1, sizeof rec, stdin) != sizeof rec) {
        fprintf(stderr, "corvanel-settings-layout: check needs %u bytes on standard input\n",
                (unsigned)sizeof rec);
        return 2;
    }
    for (unsigned i = 0; i < kSettingFieldCount; i++) {
        const SettingField &f = kSettingFields[i];
        if (setting_field_valid(&rec, &f)) continue;
        const char *text = (const char *)&rec + f.offset;
        const void *end = f.type == SETTING_TEXT ? memchr(text, 0, f.width) : nullptr;
        const char *why = end ? setting_text_refusal(&f, text, (size_t)((const char *)end - text)) : nullptr;
        if (why) printf("%s\t%s\n", f.name, why);
        else printf("%s\n", f.name);
    }
    // The rules between fields, on the record as the firmware has it once
    // each field is in its range.
    const SettingsFixes fixes = settings_enforce(&rec);
    for (unsigned i = 0; i < fixes.count && i < SETTINGS_MAX_FIXES; i++)
        if (strcmp(fixes.fix[i].why, "out of range") != 0) printf("%s\t%s\n", fixes.fix[i].field, fixes.fix[i].why);
    return 0;
}

// What a load finds in `image` for one record, as the firmware judges it.
struct Found {
    int copy;  // -1: none whole
    uint32_t revision;
    bool damaged;
};
static Found find(const StoredRecordPlace &place, const uint8_t *image) {
    Found f;
    f.copy = stored_image_newest(place, image, &f.revision, &f.damaged);
    return f;
}

static bool read_image(uint8_t *image) {
    if (fread(image, 1, EEPROM_BYTES, stdin) != EEPROM_BYTES) {
        fprintf(stderr, "corvanel-settings-layout: needs an EEPROM image of %u bytes on standard input\n",
                (unsigned)EEPROM_BYTES);
        return false;
    }
    return true;
}

static int show_image(void) {
    static uint8_t image[EEPROM_BYTES];
    if (!read_image(image)) return 2;
    const Found s = find(kSettingsPlace, image);
    const uint8_t *record = nullptr;
    const char *source;
    if (s.copy >= 0) {
        source = s.copy == 0 ? "copy0" : "copy1";
        record = image + kSettingsPlace.copy_address[s.copy];
    } else if (earlier_settings_image(image)) {
        source = "earlier";
        record = image + EEPROM_SETTINGS_COPY0;
    } else {
        source = s.damaged ? "damaged" : "blank";
    }
    printf("source %s\nrevision %lu\ndamaged %d\nrecord ", source, (unsigned long)s.revision, s.damaged ? 1 : 0);
    if (record)
        for (size_t i = 0; i < sizeof(systemData); i++) printf("%02x", record[i]);
    printf("\n");
    const Found d = find(kStatePlace, image);
    const uint8_t *state = d.copy >= 0                 ? image + kStatePlace.copy_address[d.copy]
                           : record && s.copy < 0 ? record + offsetof(systemData, earlier_state)
                                                       : nullptr;
    if (state) {
        printf("state");
        for (int i = 0; i < 4; i++) printf(" %lu", (unsigned long)stored_word_at(state + 4 * i));
        printf("\n");
    } else {
        printf("state none%s\n", d.damaged ? " damaged" : "");
    }
    return 0;
}

static int store_image(void) {
    static uint8_t image[EEPROM_BYTES];
    systemData rec;
    if (!read_image(image)) return 2;
    if (fread(&rec, 1, sizeof rec, stdin) != sizeof rec) {
        fprintf(stderr, "corvanel-settings-layout: store needs the image and then %u bytes of record\n",
                (unsigned)sizeof rec);
        return 2;
    }
    const Found s = find(kSettingsPlace, image);
    if (s.copy < 0 && earlier_settings_image(image) && find(kStatePlace, image).copy < 0) {
        // The deployment state moves to its own store, as the firmware's load
        // takes it over.
        uint8_t copy[STATE_RECORD_BYTES + STORED_TRAILER_BYTES];
        stored_encode(kStatePlace, image + EEPROM_SETTINGS_COPY0 + offsetof(systemData, earlier_state), 1, copy);
        memcpy(image + EEPROM_STATE_COPY0, copy, sizeof copy);
    }
    memset(rec.earlier_state, 0, sizeof rec.earlier_state);
    const int target = s.copy >= 0 ? 1 - s.copy : 0;
    uint8_t copy[sizeof(systemData) + STORED_TRAILER_BYTES];
    stored_encode(kSettingsPlace, &rec, s.copy >= 0 ? s.revision + 1 : 1, copy);
    memcpy(image + kSettingsPlace.copy_address[target], copy, sizeof copy);
    if (fwrite(image, 1, sizeof image, stdout) != sizeof image) return 1;
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "check") == 0) return check_record();
    if (argc == 2 && strcmp(argv[1], "image") == 0) return show_image();
    if (argc == 2 && strcmp(argv[1], "store") == 0) return store_image();
    if (argc != 1) {
        fprintf(stderr, "usage: corvanel-settings-layout [check|image|store]\n");
        return 2;
    }
    print_layout();
    return 0;
}
