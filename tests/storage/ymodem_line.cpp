// The scripted line and board of ymodem_line.h.
#include "tests/storage/ymodem_line.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/sysdata.h"
#include "base/tick.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "console/console_io.h"
#include "console/uartstdio.h"
#include "storage/sd_card.h"

namespace ymodem_line {

// Plays a prepared stream to the firmware's console reads and stands in for the board calls around
// them. The firmware takes bytes through getchar_timed and drops them through UARTFlushRx, both
// moving one shared read position, while idle calls, delays and timeouts move a simulated clock.
// Fill the stream first, then call rewind before each receive; the stream itself is kept, so it
// can be replayed.
std::vector<int> stream;

namespace {
size_t g_pos;
uint32_t g_total_ticks;
unsigned long g_idles;
int g_echo = 1;
}  // namespace

void advance(uint32_t ticks) {
    g_total_ticks += ticks;
    // Counts calls, not ticks, so one long delay weighs as much as one idle call; rewind starts
    // the count again for each run.
    if (++g_idles > 5000000) {
        fprintf(stderr, "a wait loop runs away\n");
        abort();
    }
}

void rewind() {
    g_pos = 0;
    g_total_ticks = 0;
    g_idles = 0;
}

// rewind leaves this value alone, so it carries over from one run to the next.
int echo() { return g_echo; }

uint16_t crc(const uint8_t *p, int n) {
    uint16_t c = 0;
    for (int i = 0; i < n; i++) {
        c ^= uint16_t(p[i] << 8);
        // Polynomial 0x1021, high bit first, starting from 0. The single byte 0x01 enters as
        // 0x0100, reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
        for (int b = 0; b < 8; b++) c = (c & 0x8000) ? uint16_t((c << 1) ^ 0x1021) : uint16_t(c << 1);
    }
    return c;
}

void add_packet(int size, int block, int flags, const uint8_t *data, size_t len, uint8_t fill) {
    uint8_t p[1024];
    // size may be at most 1024, the buffer's length. Testing len first also avoids a modulo by
    // zero.
    for (int i = 0; i < size; i++) p[i] = len ? data[i % len] : fill;
    stream.push_back(size == 128 ? 0x01 : 0x02);
    stream.push_back(block & 0xFF);
    // Block 5 has complement 0xFA; flag 2 makes it 0xFB.
    stream.push_back((~block & 0xFF) ^ ((flags & 2) ? 1 : 0));
    for (int i = 0; i < size; i++) stream.push_back(p[i]);
    const uint16_t c = uint16_t(crc(p, size) ^ ((flags & 1) ? 1 : 0));
    stream.push_back(c >> 8);
    stream.push_back(c & 0xFF);
}

void script_transfer(const std::string &name, const std::string &data) {
    stream.clear();
    stream.push_back(kPause);  // the sender starts after the first invitation
    uint8_t header[128] = {};
    const std::string size = std::to_string(data.size());
    memcpy(header, name.data(), name.size());
    // The zeroed header supplies the NUL between name and size and the one after the size, so both
    // texts must fit in 128 bytes with these.
    memcpy(header + name.size() + 1, size.data(), size.size());
    add_packet(128, 0, 0, header, sizeof header, 0);
    for (size_t at = 0, block = 1; at < data.size(); at += 1024, block++) {
        uint8_t p[1024];
        memset(p, 0x1A, sizeof p);
        // For 9516 bytes the tenth packet carries 300 data bytes and 724 of 0x1A.
        memcpy(p, data.data() + at, std::min<size_t>(1024, data.size() - at));
        add_packet(1024, int(block), 0, p, sizeof p, 0);
    }
    stream.push_back(0x04);
    stream.push_back(0x04);
    const uint8_t zero[1] = {0};
    add_packet(128, 0, 0, zero, 1, 0);
}

}  // namespace ymodem_line

using ymodem_line::advance;
using ymodem_line::g_pos;
using ymodem_line::g_total_ticks;
using ymodem_line::kPause;
using ymodem_line::stream;

// The settings the receiver reads (the data file's name), as base/sysdata.cpp
// keeps them.
static systemData s_settings;
const systemData &settings(void) { return s_settings; }
void settings_replace(const systemData &checked) { s_settings = checked; }

extern "C" void hw_idle(void) {
    // Without this step, a loop polling UARTRxBytesAvail would never get past a pause.
    if (g_pos < stream.size() && stream[g_pos] == kPause) g_pos++;  // the silence passes
    advance(1);
}
extern "C" void hw_sleep(void) { hw_idle(); }
extern "C" void hw_delay(uint32_t) {}
extern "C" uint32_t hw_read(uint32_t) { return 0; }
extern "C" void hw_write(uint32_t, uint32_t) {}
extern "C" bool hw_irq_disable(void) { return false; }
extern "C" void hw_irq_enable(void) {}

uint32_t tick_now(void) { return g_total_ticks; }
// At least one tick even for a count of 0, so loops built on delays also reach the limit in
// advance.
void SysCtlDelay(uint32_t count) { advance(count / 166670u + 1); }
void TimerDelayMs(uint32_t ms) { SysCtlDelay(ms * SYSCTL_DELAY_PER_MS); }
uint32_t HibernateRTCGet(void) { return g_total_ticks / 100; }
void UARTputRaw(unsigned char) {}
void UARTEchoSet(unsigned char enable) { ymodem_line::g_echo = enable; }
void UARTFlushTx(unsigned char) {}
// The pause itself stays unread, so bytes scripted after it survive the flush.
void UARTFlushRx(void) {  // what has arrived so far: up to the next silence
    while (g_pos < stream.size() && stream[g_pos] != kPause) g_pos++;
}
int UARTRxBytesAvail(void) { return g_pos < stream.size() && stream[g_pos] != kPause; }
int getchar_timed(int) {
    // The timeout argument is ignored: a pause or the stream's end costs 100 ticks, one second of
    // HibernateRTCGet, and both return -1.
    if (g_pos >= stream.size()) {
        advance(100);
        return -1;
    }
    const int c = stream[g_pos++];
    if (c == kPause) advance(100);
    return c;
}
int uprintf(const unsigned char *format, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(buf, sizeof buf, reinterpret_cast<const char *>(format), ap);
    va_end(ap);
    return n;
}
const char *StringFromFresult(FRESULT) { return "FR"; }
uint32_t console_idle_limit(void) { return 0; }  // the line's cases wait for no operator
void console_idle_expired(void) {}
FRESULT report_file_op(FRESULT res, const char *, const char *, const char *) { return res; }
