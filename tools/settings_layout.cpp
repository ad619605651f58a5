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
//                                     the firmware would not accept, one a line,
//                                     with a tab and the reason for a text field
#include <stdio.h>
#include <string.h>

#include "base/record_fields.h"
#include "base/settings.h"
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
           (unsigned)EEPROM_BYTES, (unsigned)SYSDATA_EEPROM_ADDR, (unsigned)SYSDATA_SIZE);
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
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "check") == 0) return check_record();
    if (argc != 1) {
        fprintf(stderr, "usage: corvanel-settings-layout [check]\n");
        return 2;
    }
    print_layout();
    return 0;
}
