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
// Days from 1900-01-01 to year-month-day (month 1..12, day 1..31), for
// years within five million of today. 32-bit arithmetic throughout: the
// image then needs no 64-bit division.
static inline int32_t days_from_civil(int32_t y, int32_t m, int32_t d) {
    y -= m <= 2;
    const int32_t era = (y >= 0 ? y : y - 399) / 400;
    const int32_t yoe = y - era * 400;
    const int32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 693901;  // 693901: days from 0000-03-01 to 1900-01-01
}
}  // namespace calendar_detail

// Calendar fields (tm_year from 1900, tm_mon 0..11; out-of-range fields are
// carried into the next larger unit) to seconds since 1900, not wrapped.
// Fields of dates within five million years.
static inline int64_t rtc_mktime64(const struct tm *t) {
    const int32_t mon = t->tm_mon;
    const int32_t year = 1900 + t->tm_year + (mon >= 0 ? mon / 12 : -((11 - mon) / 12));
    const int32_t month = ((mon % 12) + 12) % 12;
    const int64_t days = (int64_t)calendar_detail::days_from_civil(year, month + 1, 1) + (t->tm_mday - 1);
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

// The first slot of the form hour + k periods (k at least 1, period not 0)
// not earlier than `now`. Hours are those of the calendar, so the count is
// taken by its era: after the RTC's wrap, whole hours are no longer
// multiples of 3600 in the count (2^32 mod 3600 is 1696).
static inline uint32_t rtc_aligned_slot(uint32_t now, uint32_t period) {
    uint32_t into_hour = now % 3600u;
    if (now < RTC_ERA_START) into_hour = (into_hour + 1696u) % 3600u;
    const uint32_t k = into_hour == 0 ? 1u : (into_hour - 1u) / period + 1u;
    return now - into_hour + k * period;
}

// RTC seconds to calendar fields, weekday and day of year included. In 32
// bits: a count of the next era is 2^32 s = 49710 days and 23296 s later.
static inline struct tm *rtc_gmtime(uint32_t count, struct tm *out) {
    uint32_t days = count / 86400u;
    uint32_t rem = count % 86400u;
    if (count < RTC_ERA_START) {
        days += 49710u;
        rem += 23296u;
        if (rem >= 86400u) {
            rem -= 86400u;
            days++;
        }
    }
    out->tm_hour = (int)(rem / 3600u);
    out->tm_min = (int)(rem / 60u % 60u);
    out->tm_sec = (int)(rem % 60u);
    out->tm_wday = (int)((days + 1u) % 7u);  // 1900-01-01 was a Monday
    // Civil date from days since 0000-03-01.
    const uint32_t z = days + 693901u;
    const uint32_t era = z / 146097u;
    const uint32_t doe = z - era * 146097u;
    const uint32_t yoe = (doe - doe / 1460u + doe / 36524u - doe / 146096u) / 365u;
    const uint32_t doy = doe - (365u * yoe + yoe / 4u - yoe / 100u);
    const uint32_t mp = (5u * doy + 2u) / 153u;
    const uint32_t d = doy - (153u * mp + 2u) / 5u + 1u;
    const uint32_t m = mp < 10u ? mp + 3u : mp - 9u;
    const uint32_t y = yoe + era * 400u + (m <= 2u);
    out->tm_year = (int)y - 1900;
    out->tm_mon = (int)m - 1;
    out->tm_mday = (int)d;
    out->tm_yday = (int)days - calendar_detail::days_from_civil((int32_t)y, 1, 1);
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
