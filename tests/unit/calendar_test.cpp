// RTC seconds (since 1900, no zone) to calendar fields and back.
#include <gtest/gtest.h>

#include <ctime>

#include "base/calendar.h"

namespace {

struct Case {
    uint32_t seconds;
    int year, mon, day, hour, min, sec, wday, yday;
};

const Case kCases[] = {
    {0u, 1900, 1, 1, 0, 0, 0, 1, 0},                 // epoch, a Monday
    {5097600u, 1900, 3, 1, 0, 0, 0, 4, 59},          // 1900 is not a leap year
    {2208988800u, 1970, 1, 1, 0, 0, 0, 4, 0},        // Unix epoch
    {3160771200u, 2000, 2, 29, 0, 0, 0, 2, 59},      // 2000 is a leap year
    {3834392709u, 2021, 7, 4, 13, 5, 9, 0, 184},     // the date entry example
    {4294967295u, 2036, 2, 7, 6, 28, 15, 4, 37},     // last representable second
};

TEST(Calendar, KnownDatesBothWays) {
    for (const Case &c : kCases) {
        struct tm t;
        rtc_gmtime(c.seconds, &t);
        EXPECT_EQ(t.tm_year + 1900, c.year) << c.seconds;
        EXPECT_EQ(t.tm_mon + 1, c.mon) << c.seconds;
        EXPECT_EQ(t.tm_mday, c.day) << c.seconds;
        EXPECT_EQ(t.tm_hour, c.hour) << c.seconds;
        EXPECT_EQ(t.tm_min, c.min) << c.seconds;
        EXPECT_EQ(t.tm_sec, c.sec) << c.seconds;
        EXPECT_EQ(t.tm_wday, c.wday) << c.seconds;
        EXPECT_EQ(t.tm_yday, c.yday) << c.seconds;
        EXPECT_EQ(rtc_mktime(&t), c.seconds);
    }
}

TEST(Calendar, OneSecondPastTheLastWrapsTo1900) {
    struct tm t = {};
    t.tm_year = 136;
    t.tm_mon = 1;
    t.tm_mday = 7;
    t.tm_hour = 6;
    t.tm_min = 28;
    t.tm_sec = 16;
    EXPECT_EQ(rtc_mktime(&t), 0u);
}

TEST(Calendar, FieldsOutOfRangeCarry) {
    // Day 31 of February and second 61, as the date entry lets through.
    struct tm t = {};
    t.tm_year = 121;
    t.tm_mon = 1;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 61;
    struct tm back;
    rtc_gmtime(rtc_mktime(&t), &back);
    EXPECT_EQ(back.tm_mon, 2);  // March
    EXPECT_EQ(back.tm_mday, 4);
    EXPECT_EQ(back.tm_hour, 0);
    EXPECT_EQ(back.tm_min, 0);
    EXPECT_EQ(back.tm_sec, 1);
}

TEST(Calendar, AgreesWithTheHostCalendarFrom1970) {
    // The host's UTC conversion is an independent oracle for 1970 on.
    for (uint64_t s = 2208988800u; s <= 0xFFFFFFFFu; s += 86400u * 7 + 3607) {
        const time_t unix_time = time_t(s - 2208988800u);
        struct tm host, ours;
        gmtime_r(&unix_time, &host);
        rtc_gmtime(uint32_t(s), &ours);
        ASSERT_EQ(ours.tm_year, host.tm_year) << s;
        ASSERT_EQ(ours.tm_yday, host.tm_yday) << s;
        ASSERT_EQ(ours.tm_mon, host.tm_mon) << s;
        ASSERT_EQ(ours.tm_mday, host.tm_mday) << s;
        ASSERT_EQ(ours.tm_wday, host.tm_wday) << s;
        ASSERT_EQ(ours.tm_hour, host.tm_hour) << s;
        ASSERT_EQ(ours.tm_sec, host.tm_sec) << s;
    }
}

TEST(Calendar, EveryDayFrom1900RoundTrips) {
    for (uint64_t s = 12345; s <= 0xFFFFFFFFu; s += 86400u) {
        struct tm t;
        rtc_gmtime(uint32_t(s), &t);
        ASSERT_EQ(rtc_mktime(&t), uint32_t(s));
    }
}

TEST(Calendar, FormatsTheDateLinesAsStrftimeDoes) {
    // Every date pattern the firmware writes, over the RTC's whole range.
    const char *patterns[] = {"%m/%d/%Y %H:%M:%S", "%m/%d/%y %H:%M:%S", "\n%Y/%m/%d %H:%M:%S ",
                              "\"Current time\"\t%Y/%m/%d %H:%M:%S"};
    for (uint64_t s = 0; s <= 0xFFFFFFFFu; s += 86400u * 97 + 3671) {
        struct tm t;
        rtc_gmtime(uint32_t(s), &t);
        for (const char *p : patterns) {
            char ours[64], host[64];
            const unsigned n = rtc_format(ours, sizeof ours, p, &t);
            ASSERT_EQ(n, strftime(host, sizeof host, p, &t)) << p << " " << s;
            ASSERT_STREQ(ours, host) << s;
        }
    }
    // Cut to the buffer, always terminated.
    struct tm t;
    rtc_gmtime(0, &t);
    char small[6];
    EXPECT_EQ(rtc_format(small, sizeof small, "%Y/%m/%d", &t), 5u);
    EXPECT_STREQ(small, "1900/");
}

}  // namespace
