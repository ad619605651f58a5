/*
 * Turns one console line into a number or a text field for a menu, and tells the caller by
 * ENTRY_READ or ENTRY_KEEP whether the line gave a new value.
 */
#include "console/entry.h"

#include <string.h>

#include "base/format.h"
#include "console/console_io.h"

enum { NUMBER_LINE = 20, TEXT_LINE = 100 };

entry_result entry_integer(long *value) {
    unsigned char line[NUMBER_LINE];
    if (getUserInput(line, sizeof line) == 0) return ENTRY_KEEP;
    const char *end;
    const long v = fmt_parse_long((const char *)line, &end);
    if (end == (const char *)line) return ENTRY_KEEP;
    *value = v;
    return ENTRY_READ;
}

entry_result entry_float(float *value) {
    unsigned char line[NUMBER_LINE];
    if (getUserInput(line, sizeof line) == 0) return ENTRY_KEEP;
    return fmt_parse_float((const char *)line, value, nullptr) ? ENTRY_READ : ENTRY_KEEP;
}

entry_result entry_text(char *field, size_t field_size, int max_chars) {
    unsigned char line[TEXT_LINE];
    if (max_chars > TEXT_LINE - 1) max_chars = TEXT_LINE - 1;
    // The zero-size test keeps field_size - 1 below from wrapping.
    if (getUserInput(line, max_chars + 1) == 0 || field_size == 0) return ENTRY_KEEP;
    size_t n = strlen((const char *)line);
    if (n > field_size - 1) n = field_size - 1;
    memcpy(field, line, n);
    // Clears the whole tail, so nothing of a longer old text stays: "AB" in 8 bytes leaves six
    // zeros.
    memset(field + n, 0, field_size - n);
    return ENTRY_READ;
}
