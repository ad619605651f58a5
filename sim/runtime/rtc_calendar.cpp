/*
 * Converts between the 32-bit clock count and calendar text, leaving the arithmetic to the base
 * calendar.
 */
#include "runtime/rtc_calendar.h"

#include <cstdio>

#include "base/calendar.h"

std::string rtc_format(uint32_t seconds) {
    struct tm t;
    rtc_gmtime(seconds, &t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

bool rtc_parse(const std::string &text, uint32_t *seconds) {
    int y, mo, d, h, mi, s;
    char tail;
    // The extra %c catches trailing text: a seventh item means something followed the seconds.
    // Fields need no leading zeros.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
    if (y < 2000 || y > 2136 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    if (h < 0 || mi < 0 || s < 0) return false;
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    *seconds = rtc_mktime(&t);
    // Converting back shows whether the date survived. *seconds is already written by now, so use
    // it only when the result is true.
    struct tm back;
    rtc_gmtime(*seconds, &back);
    return back.tm_mday == d && back.tm_year == y - 1900;  // rejects Feb 30 and dates past the next era
}
