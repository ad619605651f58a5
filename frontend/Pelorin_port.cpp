#include "frontend/Pelorin.h"

#include "console/serial_port.h"
#include "frontend/instrument_ports.h"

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
