// Conversions between RTC seconds and calendar fields. The RTC counts
// seconds since 1900-01-01 00:00:00 with no time zone and no daylight saving,
// in 32 bits, so the count wraps after 2036-02-07 06:28:15. A count below
// that of 2000-01-01 00:00:00 is read as the next era (2036-02-07 06:28:16
// on): a unit keeps true dates across the wrap, from 2000-01-01 to
// 2136-02-07 06:28:15.
// Proleptic Gregorian calendar. The host's mktime and gmtime use another
// epoch and a zone, so these are our own; they are header functions so that
// the simulator shares them.
//
// Schedule arithmetic on counts is modular: rtc_before() and rtc_diff()
// compare by difference, so they hold across the wrap.
#pragma once
#include <stdint.h>
#include <time.h>

namespace calendar_detail {
// Days from 1900-01-01 to year-month-day (month 1..12), any day count.
static inline int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 693901;  // 693901: days from 0000-03-01 to 1900-01-01
}
}  // namespace calendar_detail

// Calendar fields (tm_year from 1900, tm_mon 0..11; out-of-range fields are
// carried into the next larger unit) to seconds since 1900, not wrapped.
static inline int64_t rtc_mktime64(const struct tm *t) {
    int64_t year = 1900 + (int64_t)t->tm_year;
    int64_t mon = t->tm_mon;
    year += mon >= 0 ? mon / 12 : -((11 - mon) / 12);
    mon = ((mon % 12) + 12) % 12;
    const int64_t days = calendar_detail::days_from_civil(year, mon + 1, 1) + (t->tm_mday - 1);
    return days * 86400 + (int64_t)t->tm_hour * 3600 + (int64_t)t->tm_min * 60 + t->tm_sec;
}

// The same as RTC seconds, modulo 2^32 (the counter wraps).
static inline uint32_t rtc_mktime(const struct tm *t) { return (uint32_t)(uint64_t)rtc_mktime64(t); }

// Count of 2000-01-01 00:00:00: the first second of the counter's first era.
#define RTC_ERA_START 3155673600u

// True seconds since 1900 of an RTC count, by the era rule above.
static inline int64_t rtc_era_seconds(uint32_t count) {
    return count >= RTC_ERA_START ? (int64_t)count : (int64_t)count + ((int64_t)1 << 32);
}

// Seconds from b to a, modulo 2^32: negative when a is before b (for times
// less than 68 years apart).
static inline int32_t rtc_diff(uint32_t a, uint32_t b) { return (int32_t)(a - b); }
static inline bool rtc_before(uint32_t a, uint32_t b) { return rtc_diff(a, b) < 0; }

// RTC seconds to calendar fields, weekday and day of year included.
static inline struct tm *rtc_gmtime(uint32_t count, struct tm *out) {
    const int64_t seconds = rtc_era_seconds(count);
    const int64_t days = seconds / 86400;
    const int64_t rem = seconds % 86400;
    out->tm_hour = (int)(rem / 3600);
    out->tm_min = (int)(rem / 60 % 60);
    out->tm_sec = (int)(rem % 60);
    out->tm_wday = (int)((days + 1) % 7);  // 1900-01-01 was a Monday
    // Civil date from days since 0000-03-01.
    const int64_t z = days + 693901;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    out->tm_year = (int)(y - 1900);
    out->tm_mon = (int)(m - 1);
    out->tm_mday = (int)d;
    out->tm_yday = (int)(days - calendar_detail::days_from_civil(y, 1, 1));
    out->tm_isdst = 0;
    return out;
}

// Formats calendar fields by a pattern of literal characters and the numeric
// conversions %Y (four digits), %y, %m, %d, %H, %M, %S (two digits), as
// strftime does for them; anything else after % is copied as it is. The
// output is cut to fit `size` and always terminated. Returns its length.
static inline unsigned rtc_format(char *out, unsigned size, const char *pattern, const struct tm *t) {
    unsigned n = 0;
    if (size == 0) return 0;
    for (const char *p = pattern; *p; p++) {
        char digits[4];
        unsigned count = 0;
        int value = 0;
        if (*p == '%' && p[1]) {
            switch (*++p) {
            case 'Y': value = 1900 + t->tm_year; count = 4; break;
            case 'y': value = (1900 + t->tm_year) % 100; count = 2; break;
            case 'm': value = t->tm_mon + 1; count = 2; break;
            case 'd': value = t->tm_mday; count = 2; break;
            case 'H': value = t->tm_hour; count = 2; break;
            case 'M': value = t->tm_min; count = 2; break;
            case 'S': value = t->tm_sec; count = 2; break;
            default: digits[0] = *p; count = 1; break;
            }
            if (count > 1) {
                for (unsigned i = count; i-- > 0; value /= 10) digits[i] = (char)('0' + value % 10);
            }
        } else {
            digits[0] = *p;
            count = 1;
        }
        for (unsigned i = 0; i < count && n + 1 < size; i++) out[n++] = digits[i];
    }
    out[n] = 0;
    return n;
}
