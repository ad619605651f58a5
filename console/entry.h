// Entry of numbers and text on the console, as the menus take them: a line
// is read whole; an empty line, or one that does not begin with a number,
// keeps the value it would have replaced.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum entry_result { ENTRY_KEEP = 0, ENTRY_READ = 1 };

// Reads a line of at most 19 characters and converts its leading integer
// (base 10, leading white space and a sign allowed). A number beyond the
// range of long reads as the nearest end of it, which no field accepts.
entry_result entry_integer(long *value);

// The same for a single-precision number; infinities and NaN are read as
// such, so callers that keep the value refuse them with their range check.
entry_result entry_float(float *value);

// Reads a line of at most `max_chars` characters; a non-empty line is copied
// into `field` (of `field_size` bytes), cut to field_size - 1 characters and
// zero-terminated. Returns ENTRY_READ when the field was replaced.
entry_result entry_text(char *field, size_t field_size, int max_chars);
