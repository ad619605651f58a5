#include "frontend/pelorin.h"

#include <string.h>

#include "base/tick.h"
#include "chip/chip.h"
#include "chip/hw.h"
#include "frontend/instrument_port.h"

unsigned char Pelorin_buff[PELORIN_BUFF_SIZE];

static const char kNoData[] = "NAN\tNAN\tNAN\tNAN\tNAN";

static SerialPort *ctd(void) { return instrument_serial(INSTRUMENT_CTD); }

void openPelorin(void) { instrument_open(INSTRUMENT_CTD); }

void closePelorin(void) { instrument_close(INSTRUMENT_CTD); }

void pollPelorin(void) {
    port_write(ctd(), (const unsigned char *)"\n", 1);  // wakes the CTD
    TimerDelayMs(1000);
    port_write(ctd(), (const unsigned char *)"tss\n", 4);
    TimerDelayMs(100);
    // Drop the wake-up answer and the command's echo.
    port_flush_rx(ctd());
}

// One line from the CTD, as port_gets reads it, but giving up when no line
// end arrives within `ticks` 10 ms ticks: returns -1 then, with the
// characters read so far stored.
static int gets_limit(unsigned char *buf, uint32_t len, uint32_t ticks) {
    if (len == 0) return 0;
    const HardwareDeadline limit = HardwareDeadline::in_ticks(ticks);
    uint32_t count = 0;
    for (;;) {
        if (port_rx_avail(ctd()) == 0) {
            if (limit.expired()) {
                buf[count] = 0;
                return -1;
            }
            hw_sleep();
            continue;
        }
        const unsigned char c = port_getc(ctd());
        if (c == '\r' || c == '\n' || c == 0x1b) break;
        if (count + 1 < len) buf[count++] = c;
    }
    buf[count] = 0;
    return (int)count;
}

PelorinReply parsePelorinData(void) {
    const int waiting = port_rx_avail(ctd());
    if (waiting == 0) {
        memcpy(Pelorin_buff, kNoData, sizeof kNoData);
        return PELORIN_NO_REPLY;
    }
    // The line may hold waiting - 1 characters (the rest is its line end),
    // and never more than the buffer: later characters of the line are dropped.
    const uint32_t len = (uint32_t)waiting < sizeof Pelorin_buff ? (uint32_t)waiting : sizeof Pelorin_buff;
    if (gets_limit(Pelorin_buff, len, PELORIN_LINE_LIMIT_TICKS) < 0) {
        memcpy(Pelorin_buff, kNoData, sizeof kNoData);
        return PELORIN_NO_LINE_END;
    }
    for (unsigned char *p = Pelorin_buff; *p; p++)
        if (*p == ',') *p = '\t';
    return PELORIN_LINE;
}
