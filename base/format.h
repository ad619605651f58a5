// Formatted output and number parsing for the firmware, the same on both
// boards: the C library's versions bring in a heap, locales and stdio for what
// the firmware uses (integers, strings, and fixed-point %f).
//
// Conversions: d i u x X o c s p % and f F (fixed point, correctly rounded
// from the exact binary value, half to even, as the C libraries do), with the
// flags - + space 0 #, width and precision (numbers or *), and the length
// modifiers hh h l ll z j t. e E g G a A print as f.
#pragma once
#include <stdarg.h>
#include <stddef.h>

// As vsnprintf/snprintf: the output is cut to `size` and terminated; the
// return value is the length the whole output would have.
int fmt_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap);
int fmt_snprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Decimal text to float, as strtof for decimal input: leading spaces, a sign,
// digits with an optional point, an optional exponent; "inf", "nan". Returns
// false when no number starts the text (then *value is untouched); `end`
// (optional) receives the first character after the number.
bool fmt_parse_float(const char *text, float *value, const char **end);

// White space as the C locale's isspace has it.
static inline bool fmt_isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal text to long, as strtol in base 10: leading white space, a sign,
// digits; a value beyond the range of long gives LONG_MAX or LONG_MIN.
// Without digits the result is 0 and `end` (optional) receives `text`;
// otherwise it receives the first character after the digits.
long fmt_parse_long(const char *text, const char **end);
