#include "frontend/Pelorin.h"

#include <string.h>

#include "chip/chip.h"
#include "frontend/instrument_ports.h"

unsigned char Pelorin_buff[PELORIN_BUFF_SIZE];

static const char kNoData[] = "NAN\tNAN\tNAN\tNAN\tNAN";

void openPelorin(void) {
    instrument_supply(GPIO_PORTD_BASE, GPIO_PIN_0, GPIO_PORTK_BASE, GPIO_PIN_3, true);
}

void closePelorin(void) {
    instrument_supply(GPIO_PORTD_BASE, GPIO_PIN_0, GPIO_PORTK_BASE, GPIO_PIN_3, false);
}

void pollPelorin(void) {
    Pelorin_UARTwrite((const unsigned char *)"\n", 1);  // wakes the CTD
    TimerDelayMs(1000);
    Pelorin_UARTwrite((const unsigned char *)"tss\n", 4);
    TimerDelayMs(100);
    // Drop the wake-up answer and the command's echo.
    Pelorin_UARTFlushRx();
}

PelorinReply parsePelorinData(void) {
    const int waiting = Pelorin_UARTRxBytesAvail();
    if (waiting == 0) {
        memcpy(Pelorin_buff, kNoData, sizeof kNoData);
        return PELORIN_NO_REPLY;
    }
    // The line may hold waiting - 1 characters (the rest is its line end),
    // and never more than the buffer: later characters of the line are dropped.
    const uint32_t len = (uint32_t)waiting < sizeof Pelorin_buff ? (uint32_t)waiting : sizeof Pelorin_buff;
    if (Pelorin_UARTgetsLimit(Pelorin_buff, len, PELORIN_LINE_LIMIT_TICKS) < 0) {
        memcpy(Pelorin_buff, kNoData, sizeof kNoData);
        return PELORIN_NO_LINE_END;
    }
    for (unsigned char *p = Pelorin_buff; *p; p++)
        if (*p == ',') *p = '\t';
    return PELORIN_LINE;
}
