#include "frontend/Pelorin.h"

#include "chip/hw.h"
#include "console/serial_port.h"
#include "frontend/instrument_ports.h"
#include "frontend/wait_limit.h"

static unsigned char g_pcUARTTxBuffer[128];
static unsigned char g_pcUARTRxBuffer[2048];
static SerialPort g_port = {
    g_pcUARTTxBuffer, sizeof g_pcUARTTxBuffer, g_pcUARTRxBuffer, sizeof g_pcUARTRxBuffer,
    g_ui32InstrumentUARTBase, g_ui32InstrumentUARTInt, g_ui32InstrumentUARTPeriph, INSTRUMENT_PORT_COUNT,
    nullptr, 0, 0, 0, 0, 0, 0, 0, 0,
};

void Pelorin_UARTConfig(uint32_t port, uint32_t baud, uint32_t clk) { port_config(&g_port, port, baud, clk); }
void Pelorin_UARTEchoSet(unsigned char enable) { port_echo_set(&g_port, enable); }
unsigned char Pelorin_UARTgetc(void) { return port_getc(&g_port); }
int Pelorin_UARTRxBytesAvail(void) { return port_rx_avail(&g_port); }
void Pelorin_UARTFlushRx(void) { port_flush_rx(&g_port); }
void Pelorin_UARTFlushTx(unsigned char discard) { port_flush_tx(&g_port, discard); }
int Pelorin_UARTwrite(const unsigned char *buf, uint32_t len) { return port_write(&g_port, buf, len); }
int Pelorin_UARTgets(unsigned char *buf, uint32_t len) { return port_gets(&g_port, buf, len); }
int Pelorin_putc(const unsigned char c) { return port_putc(&g_port, c); }
void Pelorin_UARTIntHandler(void) { port_isr(&g_port); }

int Pelorin_UARTgetsLimit(unsigned char *buf, uint32_t len, uint32_t ticks) {
    if (len == 0) return 0;
    WaitLimit limit;
    wait_limit_start(&limit, ticks);
    uint32_t count = 0;
    for (;;) {
        if (port_rx_avail(&g_port) == 0) {
            if (wait_limit_expired(&limit)) {
                buf[count] = 0;
                return -1;
            }
            hw_idle();
            continue;
        }
        const unsigned char c = port_getc(&g_port);
        if (c == '\r' || c == '\n' || c == 0x1b) break;
        if (count + 1 < len) buf[count++] = c;
    }
    buf[count] = 0;
    return (int)count;
}
