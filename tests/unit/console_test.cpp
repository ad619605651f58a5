// The console port and console routines on the simulated board: ring rules,
// echo and line editing, formatted output limits, line and key input, the
// date entry's acceptance rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board_fixture.h"
#include "chip/chip.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "core/board_init.h"
#include "base/calendar.h"

namespace {

class Console : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        Init();
        run_for(50 * kMs);
        take_output();
    }
    std::string drain_rx() {
        std::string got;
        while (UARTRxBytesAvail() > 0) got.push_back(char(UARTgetc()));
        return got;
    }
};

struct EchoCase {
    const char *name;
    bool echo;
    std::string typed, stored, echoed;
};

TEST_F(Console, EchoAndLineEditing) {
    const EchoCase cases[] = {
        {"cr lf terminal", true, "ab\r\n", "ab\r", "ab\r\n\r"},
        {"backspace removes newest", true, "ab\b", "a", "ab\b \b"},
        {"backspace on empty ring", true, "\b", "", ""},
        {"backspace removes an earlier line end", true, "a\r\b", "a", std::string("a\r\n\r\b \b")},
        {"lf swallowed once after cr, later", true, "a\rx\n\n", "a\rx\n", "a\r\n\rx\r\n\r"},
        {"lf alone ends a line", true, "a\n", "a\n", "a\r\n\r"},
        {"escape ends a line", true, "a\x1b", "a\x1b", "a\r\n\r"},
        {"delete is ordinary", true, "\x7f", "\x7f", "\x7f"},
        {"echo off stores raw", false, "a\b\r\n\x1b", "a\b\r\n\x1b", ""},
    };
    for (const EchoCase &c : cases) {
        UARTEchoSet(c.echo ? 1 : 0);
        UARTFlushRx();
        take_output();
        type(c.typed);
        run_for(20 * kMs);
        EXPECT_EQ(drain_rx(), c.stored) << c.name;
        EXPECT_EQ(take_output(), c.echoed) << c.name;
    }
}

TEST_F(Console, WriteTranslatesLineFeedsAndStopsWhenFull) {
    EXPECT_EQ(UARTwrite((const unsigned char *)"\n", 1), 1);
    run_for(10 * kMs);
    EXPECT_EQ(take_output(), "\r\n");

    // At most 1023 bytes fit the ring; priming then hands 16 to the UART's FIFO.
    static unsigned char big[2000];
    memset(big, 'x', sizeof big);
    EXPECT_EQ(UARTwrite(big, sizeof big), 1023);
    EXPECT_EQ(UARTTxBytesFree(), 1024 - (1023 - 16));
    run_for(200 * kMs);
    EXPECT_EQ(take_output(), std::string(1023, 'x'));
    EXPECT_EQ(UARTTxBytesFree(), 1024);
}

// Raw bytes (file transfers) go out unchanged, after what the ring holds,
// and a drain returns once the last of them has left the UART.
TEST_F(Console, RawBytesFollowTheRingAndDrainWaitsForTheLastBit) {
    static unsigned char text[100];
    memset(text, 'q', sizeof text);
    UARTwrite(text, sizeof text);
    UARTputRaw('\n');
    EXPECT_EQ(UARTTxBytesFree(), 1024) << "the ring is empty once a raw byte is taken";
    UARTputRaw('X');
    UARTDrain();
    EXPECT_EQ(take_output(), std::string(100, 'q') + "\nX");
}

TEST_F(Console, UprintfCutsAt255AndReportsTheFullLength) {
    std::string fmt(300, 'y');
    EXPECT_EQ(uprintf((const unsigned char *)fmt.c_str()), 300);
    run_for(100 * kMs);
    EXPECT_EQ(take_output(), std::string(255, 'y'));
}

TEST_F(Console, DebugOutputOnlyWithTheFlag) {
    dbg_flag = 0;
    EXPECT_EQ(DBG_PRINTF("hidden"), 0);
    dbg_flag = 1;
    DBG_PRINTF("shown");
    dbg_flag = 0;
    run_for(10 * kMs);
    EXPECT_EQ(take_output(), "shown");
}

TEST_F(Console, KeysAndLines) {
    type("yes please\r");
    EXPECT_EQ(get_key(), 'y');
    type("\r");
    EXPECT_EQ(get_key(), 0);
    // Only the first four characters are kept; the rest of the line is gone.
    type("abcdefg\rz\r");
    EXPECT_EQ(get_key(), 'a');
    EXPECT_EQ(get_key(), 'z');
    // A line ended by a line feed waits for a later carriage return (the first
    // line feed is swallowed: it follows the carriage return above).
    type("\nab\n");
    EXPECT_LT(UARTPeek('\r'), 0);
    type("cd\r");
    unsigned char line[20];
    EXPECT_EQ(getUserInput(line, sizeof line), 2);
    EXPECT_STREQ((const char *)line, "ab");
    EXPECT_EQ(getUserInput(line, sizeof line), 2);
    EXPECT_STREQ((const char *)line, "cd");
    // kbhit discards what waits.
    type("q");
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(UARTRxBytesAvail(), 0);
    EXPECT_EQ(kbhit(), 0);
}

TEST_F(Console, CarriageReturnAlwaysGetsInAfterAnOverlongLine) {
    // 2100 bytes without a line end, then Enter: the line is cut to what the
    // ring holds, and it ends.
    type(std::string(2100, 'k') + "\r");
    ASSERT_GE(UARTPeek('\r'), 0);
    EXPECT_EQ(get_key(), 'k');
    EXPECT_EQ(UARTRxBytesAvail(), 0);
    type("2\r");
    EXPECT_EQ(get_key(), '2');
    // Raw receive (echo off) keeps every byte the ring can hold.
    UARTEchoSet(0);
    type(std::string(2100, 'r'));
    EXPECT_EQ(UARTRxBytesAvail(), 2047);
    UARTFlushRx();
    UARTEchoSet(1);
}

// A line as long as the reader's buffer, or longer, is cut to leave room
// for the terminator; nothing is written past the buffer.
TEST_F(Console, LineReadStaysInsideItsBuffer) {
    struct Row {
        std::string typed, kept;
    };
    const Row rows[] = {{"abcdefg", "abcdefg"}, {"abcdefgh", "abcdefg"}, {"abcdefghijk", "abcdefg"}};
    for (const Row &r : rows) {
        struct {
            unsigned char line[8];
            unsigned char guard[4];
        } buf;
        memset(&buf, 0xA5, sizeof buf);
        type(r.typed + "\r");
        EXPECT_EQ(UARTgets(buf.line, sizeof buf.line), int(r.kept.size())) << r.typed;
        EXPECT_STREQ((const char *)buf.line, r.kept.c_str()) << r.typed;
        for (unsigned char g : buf.guard) EXPECT_EQ(g, 0xA5) << r.typed << ": written past the buffer";
    }
}

TEST_F(Console, TimedInputGivesUp) {
    const SimTime start = world_.sched.now();
    EXPECT_EQ(getchar_timed(0), -1);
    EXPECT_LE(world_.sched.now() - start, 25 * kMs);
    type("k");
    EXPECT_EQ(getchar_timed(1), 'k');
    unsigned char line[10];
    type("partial");
    EXPECT_EQ(getUserInputTimeLimit(line, sizeof line, 2), -1);
    EXPECT_EQ(UARTRxBytesAvail(), 7);  // partial input stays
}

struct DateCase {
    const char *line;
    int result;
    int year, mon, day, hour, min, sec;
};

TEST(DateEntry, AcceptanceRules) {
    const DateCase cases[] = {
        {"07/04/21 13:05:09", 0, 2021, 7, 4, 13, 5, 9},
        {"12/31/35 23:59:61", 0, 2036, 1, 1, 0, 0, 1},  // second 61 is let through and carries
        {"02/07/36 06:28:15", 0, 2036, 2, 7, 6, 28, 15},  // the RTC count's last value
        {"02/07/36 06:28:16", 0, 2036, 2, 7, 6, 28, 16},  // past the count's wrap
        {"12/31/99 23:59:59", 0, 2099, 12, 31, 23, 59, 59},
        {"12/31/99 23:59:61", 0, 2100, 1, 1, 0, 0, 1},
        {" 7/04/21 13:05:09", 0, 2021, 7, 4, 13, 5, 9},  // a field may start with white space
        {"07/04/21\t13:05:09", 0, 2021, 7, 4, 13, 5, 9},
        {"7/4/21 13:05:09", 1},
        {"", 1},
        {"07-04-21 13:05:09", 2},
        {"00/10/20 10:00:00", 2},
        {"13/10/20 10:00:00", 2},
        {"01/32/20 10:00:00", 2},
        {"01/10/20 24:00:00", 2},
        {"01/10/20 10:60:00", 2},
        {"01/10/20 10:00:62", 2},
        {"01/10/-1 10:00:00", 2},
        {"01/10/2x 10:00:00", 2},
        {"01/1 /20 10:00:00", 2},
    };
    for (const DateCase &c : cases) {
        rtc_time_t t = 0;
        ASSERT_EQ(parseDateAndTime(c.line, &t), c.result) << c.line;
        if (c.result != 0) continue;
        struct tm tm;
        rtc_gmtime(t, &tm);
        EXPECT_EQ(tm.tm_year + 1900, c.year) << c.line;
        EXPECT_EQ(tm.tm_mon + 1, c.mon) << c.line;
        EXPECT_EQ(tm.tm_mday, c.day) << c.line;
        EXPECT_EQ(tm.tm_hour, c.hour) << c.line;
        EXPECT_EQ(tm.tm_min, c.min) << c.line;
        EXPECT_EQ(tm.tm_sec, c.sec) << c.line;
    }
}

TEST_F(Console, DateDialogue) {
    type("7/4/21 13:05:09\r07-04-21 13:05:09\r07/04/21 13:05:09\r");
    const rtc_time_t t = getDateAndTime();
    run_for(50 * kMs);
    struct tm tm;
    rtc_gmtime(t, &tm);
    EXPECT_EQ(tm.tm_year, 121);
    const std::string out = take_output();
    // One message for the wrong length, silent re-prompts otherwise.
    size_t n = 0;
    for (size_t p = out.find("Enter a valid time string"); p != std::string::npos;
         p = out.find("Enter a valid time string", p + 1))
        n++;
    EXPECT_EQ(n, 1u);
    size_t prompts = 0;
    for (size_t p = out.find("Enter time ["); p != std::string::npos; p = out.find("Enter time [", p + 1)) prompts++;
    EXPECT_EQ(prompts, 3u);
    type("\r");
    EXPECT_EQ(getDateAndTime(), 0u);
}

}  // namespace

namespace {

TEST_F(Console, DrainingAConsoleThatNeverSendsGivesUp) {
    static unsigned char text[100];
    memset(text, 's', sizeof text);
    UARTDisable(UART0_BASE);  // the UART no longer sends: its FIFO fills, the ring stays
    UARTwrite(text, sizeof text);
    ASSERT_LT(UARTTxBytesFree(), 1000);
    const SimTime start = world_.sched.now();
    UARTFlushTx(0);
    EXPECT_LT(world_.sched.now() - start, 5 * kSec);
    EXPECT_GE(world_.sched.now() - start, 2900 * kMs);
}

}  // namespace
