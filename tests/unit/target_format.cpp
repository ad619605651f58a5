// The firmware's formatter on the target (run under QEMU), against the
// target's own C library: every float format the firmware prints, on values
// that matter and on pseudo-random single-precision values; the float
// parser on the table of hard cases and on floats printed and read back.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/format.h"
#include "tests/unit/float_parse_cases.h"

static int failed = 0, passed = 0;

static void check(const char *fmt, double v) {
    char ours[128], lib[128];
    fmt_snprintf(ours, sizeof ours, fmt, v);
    snprintf(lib, sizeof lib, fmt, v);
    if (strcmp(ours, lib) != 0) {
        failed++;
        printf("FAIL %s: ours [%s] library [%s]\n", fmt, ours, lib);
    } else {
        passed++;
    }
}

int main() {
    static const char *const formats[] = {"%f", "%8.6f", "%7.6f", "%1.6f", "%2.6f", "%5.2f", "%6.3f", "%6.2f",
                                          "%5.1f", "%.1f", "%.2f", "%.3f", "%8.5f", "%-9.2f|", "%010.3f", "%+.0f"};
    static const double fixed[] = {0.0, 0.5, 1.5, 2.5, -2.5, 1e-7, 5e-7, 123.456, 8.049963, -1.40, 7.4,
                                   1e22, 99.995, 0.15, -0.928738, 0.000020, 1.0 / 3};
    for (const char *f : formats)
        for (double v : fixed) check(f, v);
    uint32_t x = 20261217;
    for (int i = 0; i < 3000; i++) {
        x = x * 1664525u + 1013904223u;
        const float f = ldexpf((float)(x >> 8) * ((x & 1) ? 1.0f : -1.0f), (int)(x % 60) - 40);
        for (const char *fmt : formats) check(fmt, (double)f);
    }
    char ints[64], lib[64];
    fmt_snprintf(ints, sizeof ints, "#%07d\t%3u|%lu|%-4d|%02X", 12, 34u, 4000000000ul, -5, 0xAB);
    snprintf(lib, sizeof lib, "#%07d\t%3u|%lu|%-4d|%02X", 12, 34u, 4000000000ul, -5, 0xAB);
    if (strcmp(ints, lib) != 0) {
        failed++;
        printf("FAIL integers: ours [%s] library [%s]\n", ints, lib);
    }
    // Integer parsing at the target's 32-bit long, saturating as strtol does.
    static const char *const texts[] = {"2147483647", "2147483648", "-2147483648", "-2147483649",
                                        " +12x",      "-",          "99999999999"};
    for (const char *t : texts) {
        char *lib_end;
        const char *our_end;
        const long lib_value = strtol(t, &lib_end, 10);
        const long our_value = fmt_parse_long(t, &our_end);
        if (lib_value != our_value || lib_end != our_end) {
            failed++;
            printf("FAIL parse [%s]: ours %ld library %ld\n", t, our_value, lib_value);
        }
    }
    // The parser rounds once, on the target's arithmetic too.
    for (const FloatParseCase &c : kFloatParseCases) {
        float ours;
        uint32_t bits = 0;
        if (fmt_parse_float(c.text, &ours, nullptr)) memcpy(&bits, &ours, sizeof bits);
        if (bits != c.bits) {
            failed++;
            printf("FAIL parse [%s]: ours 0x%08lX, want 0x%08lX\n", c.text, (unsigned long)bits, (unsigned long)c.bits);
        } else {
            passed++;
        }
    }
    for (int i = 0; i < 3000; i++) {
        x = x * 1664525u + 1013904223u;
        const float f = ldexpf((float)((x >> 8) | 0x800000u), (int)(x % 40) - 30);
        char text[64];
        fmt_snprintf(text, sizeof text, "%.12f", (double)f);  // 9 significant digits or more
        float back = 0;
        if (!fmt_parse_float(text, &back, nullptr) || back != f) {
            failed++;
            printf("FAIL read back [%s]\n", text);
        }
    }
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
