#include "frontend/Optode.h"

#include "console/serial_port.h"
#include "frontend/instrument_ports.h"

static unsigned char g_pcUARTTxBuffer[128];
static unsigned char g_pcUARTRxBuffer[2048];
static SerialPort g_port = {
    g_pcUARTTxBuffer, sizeof g_pcUARTTxBuffer, g_pcUARTRxBuffer, sizeof g_pcUARTRxBuffer,
    g_ui32InstrumentUARTBase, g_ui32InstrumentUARTInt, g_ui32InstrumentUARTPeriph, INSTRUMENT_PORT_COUNT,
    nullptr, 0, 0, 0, 0, 0, 0, 0, 0,
};

void Optode_UARTConfig(uint32_t port, uint32_t baud, uint32_t clk) { port_config(&g_port, port, baud, clk); }
void Optode_UARTEchoSet(unsigned char enable) { port_echo_set(&g_port, enable); }
unsigned char Optode_UARTgetc(void) { return port_getc(&g_port); }
int Optode_UARTRxBytesAvail(void) { return port_rx_avail(&g_port); }
void Optode_UARTFlushRx(void) { port_flush_rx(&g_port); }
void Optode_UARTFlushTx(unsigned char discard) { port_flush_tx(&g_port, discard); }
int Optode_putc(const unsigned char c) { return port_putc(&g_port, c); }
void Optode_UARTIntHandler(void) { port_isr(&g_port); }
