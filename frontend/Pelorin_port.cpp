/*
 * Binds the Pelorin_ functions to one file-local SerialPort and adds a line read with a time
 * limit, which sleeps while the receive ring is empty.
 */
#include "frontend/Pelorin.h"

#include "chip/hw.h"
#include "console/serial_port.h"
#include "frontend/instrument_ports.h"
#include "base/tick.h"

static unsigned char g_pcUARTTxBuffer[128];
static unsigned char g_pcUARTRxBuffer[2048];
static SerialPort g_port = SERIAL_PORT_INIT(g_pcUARTTxBuffer, g_pcUARTRxBuffer, g_ui32InstrumentUARTBase,
                                           g_ui32InstrumentUARTInt, g_ui32InstrumentUARTPeriph,
                                           INSTRUMENT_PORT_COUNT, nullptr);

SERIAL_PORT_OPERATIONS(Pelorin_, g_port)

int Pelorin_UARTwrite(const unsigned char *buf, uint32_t len) { return port_write(&g_port, buf, len); }
int Pelorin_UARTgets(unsigned char *buf, uint32_t len) { return port_gets(&g_port, buf, len); }
int Pelorin_putc(const unsigned char c) { return port_putc(&g_port, c); }

int Pelorin_UARTgetsLimit(unsigned char *buf, uint32_t len, uint32_t ticks) {
    // Without room for the closing zero, nothing is read or stored.
    if (len == 0) return 0;
    const HardwareDeadline limit = HardwareDeadline::in_ticks(ticks);
    uint32_t count = 0;
    for (;;) {
        if (port_rx_avail(&g_port) == 0) {
            // One deadline covers the whole line, but it is checked only when the ring is empty,
            // so characters already received are still taken.
            if (limit.expired()) {
                buf[count] = 0;
                return -1;
            }
            hw_sleep();
            continue;
        }
        const unsigned char c = port_getc(&g_port);
        if (c == '\r' || c == '\n' || c == 0x1b) break;
        // With len 4, three characters are kept; later ones are read and dropped up to the line
        // end.
        if (count + 1 < len) buf[count++] = c;
    }
    buf[count] = 0;
    return (int)count;
}
