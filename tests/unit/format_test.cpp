// The firmware's formatter and float parser against the host C library, which
// prints and parses exactly (glibc).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/format.h"
#include "tests/unit/float_parse_cases.h"

namespace {

template <typename... Args>
void expect_same(const char *fmt, Args... args) {
    char ours[512], host[512];
    const int n = fmt_snprintf(ours, sizeof ours, fmt, args...);
    const int m = snprintf(host, sizeof host, fmt, args...);
    ASSERT_EQ(n, m) << fmt;
    ASSERT_STREQ(ours, host) << fmt;
}

TEST(Format, FixedPointAgreesWithTheCLibrary) {
    // Every float format the firmware prints, and the flags, on values that
    // matter: ties, tiny and huge magnitudes, zeros, the specials.
    const char *formats[] = {"%f",    "%.6f",  "%8.6f", "%7.6f", "%1.6f", "%2.6f", "%5.2f", "%6.3f", "%6.2f",
                             "%5.1f", "%.1f",  "%.2f",  "%.3f",  "%.0f",  "%8.5f", "%-9.2f|", "%+.3f", "% .2f",
                             "%010.3f", "%#.0f", "%.12f", "%F",  "%12f"};
    const double fixed[] = {0.0,    -0.0,   0.5,     1.5,      2.5,   -2.5,    0.125,   0.0625,  1e-7,
                            5e-7,   1e-320, 123.456, 8.049963, -1.40, 7.4,     1e22,    1.7e308, 9.9999995,
                            0.05,   0.15,   0.25,    0.35,     99.995, 1.0 / 3, INFINITY, -INFINITY, NAN};
    for (const char *f : formats) {
        for (double v : fixed) expect_same(f, v);
    }
    std::mt19937_64 rng(20261217);
    for (int i = 0; i < 20000; i++) {
        // Random single-precision values across the range the instrument sees
        // and beyond, printed as the firmware does (float promoted to double).
        const float f = std::ldexp((float)(rng() % 16777216) * (rng() & 1 ? 1.0f : -1.0f), (int)(rng() % 80) - 60);
        for (const char *fmt : formats)
            if (!std::isnan(f)) expect_same(fmt, (double)f);
        uint64_t bits = rng();
        double d;
        memcpy(&d, &bits, sizeof d);
        if (!std::isnan(d)) expect_same("%.6f", d);
    }
}

TEST(Format, IntegersStringsAndTheRestAgreeWithTheCLibrary) {
    const int ints[] = {0, 1, -1, 7, 42, -42, 1234567, INT32_MAX, INT32_MIN};
    for (int v : ints) {
        for (const char *f : {"%d", "%5d", "%-5d|", "%05d", "%07d", "%+d", "% d", "%.3d", "%8.3d", "%i", "%x",
                              "%X", "%#x", "%o", "%#o", "%u", "%3u", "%04u", "%02X", "%c"})
            expect_same(f, v);
    }
    for (long v : {0L, 123456789L, -987654321L, (long)INT32_MAX}) {
        expect_same("%ld|%lu|%06lu|%lx", v, (unsigned long)v, (unsigned long)v, (unsigned long)v);
    }
    expect_same("%lld %llu %zu", -9000000000LL, 18000000000ULL, (size_t)77);
    for (unsigned long long v : {0ULL, 9ULL, 65536ULL, 4294967296ULL, 0x123456789ABCDEFULL, ~0ULL})
        expect_same("%llu|%llx|%#llo|%llX|%lld", v, v, v, v, (long long)v);
    expect_same("%lld", INT64_MIN);
    expect_same("%hd %hhu", 70000, 300);
    expect_same("[%s][%10s][%-10s][%.3s][%*d][%-*d][%.*f]", "abc", "abc", "abc", "abcdef", 6, 12, 6, 12, 2, 3.14159);
    expect_same("100%% %c%c", 'o', 'k');
}

TEST(Format, OutputIsCutToTheBufferAndAlwaysTerminated) {
    char small[8];
    memset(small, 'x', sizeof small);
    EXPECT_EQ(fmt_snprintf(small, sizeof small, "%s=%8.6f", "pH", 8.049963), 11);
    EXPECT_STREQ(small, "pH=8.04");
    EXPECT_EQ(fmt_snprintf(small, 0, "%d", 12345), 5);
    EXPECT_EQ(fmt_snprintf(small, 1, "%d", 12345), 5);
    EXPECT_STREQ(small, "");
}

TEST(Format, FloatParsingAgreesWithTheCLibrary) {
    const char *texts[] = {"0",       "-1.40",  "1.4",      "30",    "30.0", "  -2.0abc", "1e3",  "2.5E-3",
                           ".5",      "5.",     "+7.25",    "0.000020", "123456789012345678901234", "1e-50",
                           "-0",      "inf",    "-Infinity", "3.4028235e38", "1.17549435e-38"};
    for (const char *t : texts) {
        char *host_end;
        const float host = strtof(t, &host_end);
        float ours = 99.0f;
        const char *end = nullptr;
        ASSERT_TRUE(fmt_parse_float(t, &ours, &end)) << t;
        EXPECT_EQ(end, host_end) << t;
        EXPECT_EQ(memcmp(&ours, &host, sizeof ours), 0) << t << ": " << ours << " vs " << host;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; i++) {
        // Short decimals as an operator types them.
        char t[32];
        snprintf(t, sizeof t, "%s%u.%0*u", rng() & 1 ? "-" : "", rng() % 100, (int)(1 + rng() % 6), rng() % 1000000);
        float ours;
        ASSERT_TRUE(fmt_parse_float(t, &ours, nullptr));
        ASSERT_EQ(ours, strtof(t, nullptr)) << t;
    }
    float untouched = 5.0f;
    for (const char *t : {"", "abc", "-", ".", "e5", " +"}) {
        EXPECT_FALSE(fmt_parse_float(t, &untouched, nullptr)) << t;
        EXPECT_EQ(untouched, 5.0f);
    }
}

// Rounded once, straight to float: the hard cases of the table, which the
// QEMU run checks on the target too, then random texts at and around the
// halfway points between floats (where rounding through double goes wrong),
// with up to 130 digits, and random floats' shortest and longer texts.
TEST(Format, FloatParsingRoundsExactlyAsStrtof) {
    for (const FloatParseCase &c : kFloatParseCases) {
        const float host = strtof(c.text, nullptr);
        uint32_t host_bits, ours_bits;
        memcpy(&host_bits, &host, sizeof host_bits);
        EXPECT_EQ(host_bits, c.bits) << c.text << ": the table's float is the C library's";
        float ours;
        ASSERT_TRUE(fmt_parse_float(c.text, &ours, nullptr)) << c.text;
        memcpy(&ours_bits, &ours, sizeof ours_bits);
        EXPECT_EQ(ours_bits, c.bits) << c.text;
    }
    std::mt19937_64 rng(39);
    auto check = [](const std::string &t) {
        char *host_end;
        const float host = strtof(t.c_str(), &host_end);
        float ours;
        const char *end;
        ASSERT_TRUE(fmt_parse_float(t.c_str(), &ours, &end)) << t;
        ASSERT_EQ(end, host_end) << t;
        ASSERT_EQ(memcmp(&ours, &host, sizeof ours), 0) << t << ": " << ours << " vs " << host;
    };
    for (int i = 0; i < 40000; i++) {
        uint32_t bits = (uint32_t)rng() & 0x7FFFFFFFu;
        if (i % 4 == 0) bits &= 0x00FFFFFFu;  // subnormals and the smallest normals
        if ((bits >> 23) >= 254) continue;
        float f;
        memcpy(&f, &bits, sizeof f);
        // The halfway point is exact in double, and so is its %.125e text.
        const double mid = ((double)f + (double)std::nextafterf(f, INFINITY)) / 2;
        char text[200];
        snprintf(text, sizeof text, "%.125e", mid);
        const std::string s(text), mantissa = s.substr(0, s.find('e')), exponent = s.substr(s.find('e'));
        check(s);                            // on it: ties to even
        check(mantissa + "1" + exponent);    // just above, by the 127th digit
        check(mantissa.substr(0, 2 + (size_t)(rng() % 20)) + exponent);  // cut short
        snprintf(text, sizeof text, "%.*g", (int)(1 + rng() % 12), (double)f);
        check(text);
        const int exp10 = atoi(exponent.c_str() + 1);
        std::string digits = mantissa;
        digits.erase(1, 1);  // as an integer of 127 digits times a power of ten, the digits past 120 not zero
        check(digits + "3e" + std::to_string(exp10 - 126));
    }
}

TEST(Format, IntegerParsingAgreesWithTheCLibrary) {
    // long is 64 bits here, 32 on the target: the saturation is checked at
    // this size, with the same code.
    const char *texts[] = {"0",  "7",   "-7",  "+7",    "  42x", "\t\n\v\f\r 5", "-0", "+-5", "-",
                           "",   " ",   "x1",  "1 2",   "007",   "9223372036854775807", "9223372036854775808",
                           "-9223372036854775808", "-9223372036854775809", "99999999999999999999999", "12:"};
    for (const char *t : texts) {
        char *host_end;
        const long host = strtol(t, &host_end, 10);
        const char *end = nullptr;
        EXPECT_EQ(fmt_parse_long(t, &end), host) << t;
        EXPECT_EQ(end, host_end) << t;
    }
    for (int c = 0; c < 256; c++) EXPECT_EQ(fmt_isspace(c), isspace(c) != 0) << c;
}

}  // namespace
