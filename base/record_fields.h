// The record's fields A to V, once: their names in the data file's column
// line, on the console and in the data fields menu. The record, the menu and
// the host tools (through corvanel-settings-layout) take them from here.
#pragma once
#include "base/sysdata.h"

struct RecordField {
    char letter;               // 'A' to 'V', the data fields menu key
    const char *file_name;     // data file column, written in double quotes
    const char *console_name;  // console column and data fields menu name
    const char *menu_tabs;     // what pads the menu line after its value
};

extern const RecordField kRecordFields[DATA_FIELD_COUNT];

// The last field, pH: it ends a record line rather than being followed by a tab.
enum { RECORD_FIELD_PH = DATA_FIELD_COUNT - 1 };
