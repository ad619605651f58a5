#include "console/console_io.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/format.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "console/uartstdio.h"
#include "base/tick.h"
#include "base/calendar.h"

int dbg_flag = 0;

static char g_uprintf_buffer[256];
static char g_dbg_buffer[256];

// A formatted text waits for room in the console's transmit ring (each line
// feed takes two bytes there), so a long screen printed in quick succession
// is not cut off when the ring fills.
static int vprint(char *buffer, const unsigned char *format, va_list ap) {
    const int n = fmt_vsnprintf(buffer, 256, (const char *)format, ap);
    if (n <= 0) return n;
    const uint32_t len = (uint32_t)(n > 255 ? 255 : n);
    UARTTxWaitRoom(UARTTxBytesNeeded(buffer, len));
    UARTwrite((const unsigned char *)buffer, len);
    return n;
}

int uprintf(const unsigned char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = vprint(g_uprintf_buffer, format, ap);
    va_end(ap);
    return n;
}

int dbg_printf(const unsigned char *format, ...) {
    if (dbg_flag == 0) return 0;
    va_list ap;
    va_start(ap, format);
    const int n = vprint(g_dbg_buffer, format, ap);
    va_end(ap);
    return n;
}

static uint32_t s_idle_limit = 0;
static void (*s_idle_expiry)(void) = nullptr;

void console_set_idle_limit(uint32_t seconds) { s_idle_limit = seconds; }
uint32_t console_idle_limit(void) { return s_idle_limit; }
void console_set_idle_expiry(void (*expiry)(void)) { s_idle_expiry = expiry; }

void console_idle_expired(void) {
    if (s_idle_expiry) s_idle_expiry();
}

bool console_wait_line(uint32_t idle_seconds) {
    RtcDeadline idle = RtcDeadline::in_seconds(idle_seconds);
    int seen = UARTRxBytesAvail();
    while (UARTPeek('\r') < 0) {
        // Every byte that arrives (or a backspace that takes one back)
        // counts as the operator's: the limit runs from the last.
        const int now = UARTRxBytesAvail();
        if (now != seen) {
            seen = now;
            idle.restart();
        } else if (idle_seconds != 0 && idle.expired()) {
            return false;
        }
        hw_sleep();
    }
    return true;
}

// An operator's line: after the idle limit the expiry runs, and should it
// return, the wait goes on.
static void wait_for_line(void) {
    while (!console_wait_line(s_idle_limit)) console_idle_expired();
}

OperatorWatch::OperatorWatch() : idle_(RtcDeadline::in_seconds(console_idle_limit())) {}

void OperatorWatch::check() {
    if (idle_.length == 0 || !idle_.expired()) return;
    console_idle_expired();
    idle_.restart();
}

bool OperatorWatch::keystroke() {
    if (UARTRxBytesAvail() > 0) return true;
    check();
    return false;
}

unsigned char get_key(void) {
    unsigned char line[5];
    wait_for_line();
    UARTgets(line, sizeof line);
    return line[0];
}

unsigned char kbhit(void) {
    if (UARTRxBytesAvail() == 0) return 0;
    UARTFlushRx();
    return 1;
}

int getchar_timed(int timeout) {
    // At least `timeout` whole seconds: the first tick may come at once.
    const Deadline limit = Deadline::in_ticks((uint32_t)timeout * 100u + 1u);
    for (;;) {
        if (UARTRxBytesAvail() > 0) return UARTgetc();
        if (limit.expired()) return -1;
        hw_sleep();
    }
}

int getUserInput(unsigned char *buffer, int size) {
    wait_for_line();
    return UARTgets(buffer, (uint32_t)size);
}

int getUserInputTimeLimit(unsigned char *buffer, int size, int timeLimit) {
    // At least `timeLimit` whole seconds: the count may move on at once.
    const RtcDeadline limit = RtcDeadline::in_seconds((uint32_t)timeLimit + 1u);
    while (UARTPeek('\r') < 0) {
        if (limit.expired()) return -1;
        hw_sleep();
    }
    return UARTgets(buffer, (uint32_t)size);
}

int yesOrNoMenuChoice(const unsigned char *prompt, int default_response) {
    uprintf((const unsigned char *)"%s", prompt);
    const unsigned char key = get_key();
    if (key == 'Y' || key == 'y') return 1;
    if (key == 'N' || key == 'n') return 0;
    return default_response;
}

void print_time_t_Time(rtc_time_t time) {
    char text[50];
    struct tm t;
    rtc_gmtime(time, &t);
    rtc_format(text, sizeof text, "%m/%d/%y %H:%M:%S", &t);
    UPRINTF("%s", text);
}

void printCurrentTime(void) { print_time_t_Time(HibernateRTCGet()); }

// One two-character field: read as strtol in base 10 reads it (white space
// and a sign may lead), it must hold a number and nothing after it.
static bool field(const char *line, int offset, long *value) {
    char text[3] = {line[offset], line[offset + 1], 0};
    const char *end;
    *value = fmt_parse_long(text, &end);
    return end != text && *end == 0;
}

int parseDateAndTime(const char *line, rtc_time_t *out) {
    if (strlen(line) != 17) return 1;
    if (line[2] != '/' || line[5] != '/' || !fmt_isspace((unsigned char)line[8]) || line[11] != ':' ||
        line[14] != ':')
        return 2;
    long mon, day, year, hour, min, sec;
    if (!field(line, 0, &mon) || !field(line, 3, &day) || !field(line, 6, &year) || !field(line, 9, &hour) ||
        !field(line, 12, &min) || !field(line, 15, &sec))
        return 2;
    if (mon < 1 || mon > 12 || day < 1 || day > 31 || year < 0 || hour < 0 || hour > 23 || min < 0 || min > 59 ||
        sec < 0 || sec > 61)
        return 2;
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_sec = (int)sec;
    t.tm_min = (int)min;
    t.tm_hour = (int)hour;
    t.tm_mday = (int)day;
    t.tm_mon = (int)mon - 1;
    t.tm_year = (int)year + 100;
    t.tm_isdst = 0;
    // Every date of 2000 to 2099 has its own count: the calendar reads the
    // counts of dates past the RTC's wrap (2036-02-07 06:28:16 on) as the
    // next era.
    *out = rtc_mktime(&t);
    return 0;
}

rtc_time_t getDateAndTime(void) {
    for (;;) {
        unsigned char line[23];
        UPRINTF("\n\nEnter time [");
        printCurrentTime();
        UPRINTF("]: ");
        getUserInput(line, sizeof line);
        if (line[0] == 0) return 0;
        rtc_time_t value;
        const int result = parseDateAndTime((const char *)line, &value);
        if (result == 0) return value;
        if (result == 1) UPRINTF("Enter a valid time string as MM/DD/YY HH:MM:SS\n\n\n");
    }
}
