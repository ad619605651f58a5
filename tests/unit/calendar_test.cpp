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
    {3155673600u, 2000, 1, 1, 0, 0, 0, 6, 0},        // first second of the counter's era
    {3160771200u, 2000, 2, 29, 0, 0, 0, 2, 59},      // 2000 is a leap year
    {3834392709u, 2021, 7, 4, 13, 5, 9, 0, 184},     // the date entry example
    {4294967295u, 2036, 2, 7, 6, 28, 15, 4, 37},     // last count before the wrap
    {0u, 2036, 2, 7, 6, 28, 16, 4, 37},              // the wrap: the next era
    {1904u, 2036, 2, 7, 7, 0, 0, 4, 37},             // first whole hour after the wrap
    {1895419903u, 2096, 2, 29, 23, 59, 59, 3, 59},   // 2096 is a leap year
    {2016466303u, 2099, 12, 31, 23, 59, 59, 4, 364}, // last date the date entry takes
    {3155673599u, 2136, 2, 7, 6, 28, 15, 2, 37},     // last second of the next era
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

TEST(Calendar, ModularComparisonHoldsAcrossTheWrap) {
    const struct {
        uint32_t a, b;
        int32_t diff;
    } cases[] = {
        {0u, 0xFFFFFFFFu, 1},      {5u, 0xFFFFFFF0u, 21},   {0xFFFFFFF0u, 5u, -21},
        {600u, 0xFFFFFDA8u, 1200}, {3900000000u, 3900000000u, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rtc_diff(c.a, c.b), c.diff) << c.a << " " << c.b;
        EXPECT_EQ(rtc_before(c.a, c.b), c.diff < 0) << c.a << " " << c.b;
    }
    EXPECT_EQ(rtc_era_seconds(0) - rtc_era_seconds(0xFFFFFFFFu), 1);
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

TEST(Calendar, AgreesWithTheHostCalendarFrom2000To2136) {
    // The host's UTC conversion is an independent oracle; counts below that
    // of 2000 are the era after the wrap.
    for (uint64_t s = RTC_ERA_START; s < RTC_ERA_START + (uint64_t(1) << 32); s += 86400u * 7 + 3607) {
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

TEST(Calendar, EveryDayOfTheCounterRoundTrips) {
    for (uint64_t s = 12345; s <= 0xFFFFFFFFu; s += 86400u) {
        struct tm t;
        rtc_gmtime(uint32_t(s), &t);
        ASSERT_EQ(rtc_mktime(&t), uint32_t(s));
    }
}

// The aligned slot by the definition: whole hours of the true (era) time.
uint32_t aligned_slot_reference(uint32_t now, uint32_t period) {
    const int64_t t = rtc_era_seconds(now);
    const int64_t hour = t / 3600 * 3600;
    int64_t k = (t - hour + int64_t(period) - 1) / int64_t(period);
    if (k < 1) k = 1;
    return uint32_t(hour + k * int64_t(period));
}

TEST(Calendar, AlignedSlotFollowsTheCalendarsHours) {
    const struct {
        uint32_t now, period, slot;
    } cases[] = {
        {3834392400u, 600, 3834393000u},  // on the hour: the next period
        {3834392401u, 600, 3834393000u},
        {3834392999u, 600, 3834393000u},
        {3834393000u, 600, 3834393000u},  // on a slot: that slot
        {3834392401u, 3600, 3834396000u},
        {3834392401u, 86400, 3834478800u},  // longer than an hour: from the hour
        {4294967295u, 60, 44u},             // the wrap: hours shift by 1696 s
        {0u, 60, 44u},
        {1904u, 60, 1964u},                 // 07:00:00 after the wrap
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rtc_aligned_slot(c.now, c.period), c.slot) << c.now << " " << c.period;
        EXPECT_EQ(aligned_slot_reference(c.now, c.period), c.slot) << c.now << " " << c.period;
    }
    const uint32_t periods[] = {1, 7, 60, 600, 900, 3600, 3601, 86400, 0x80000000u, 0xFFFFFFFFu};
    for (uint64_t s = 0; s <= 0xFFFFFFFFu; s += 86400u * 13 + 1237)
        for (uint32_t p : periods)
            ASSERT_EQ(rtc_aligned_slot(uint32_t(s), p), aligned_slot_reference(uint32_t(s), p)) << s << " " << p;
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
    EXPECT_STREQ(small, "2036/");  // count 0: the era after the wrap
}

}  // namespace
