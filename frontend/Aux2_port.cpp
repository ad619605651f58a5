/*
 * Binds the AUX2_ functions to one file-local SerialPort, each passing it on to the shared port_
 * routine that does the work.
 */
#include "frontend/Aux2.h"

#include "console/serial_port.h"
#include "console/uartstdio.h"
#include "frontend/instrument_ports.h"

static unsigned char g_pcUARTTxBuffer[1024];
static unsigned char g_pcUARTRxBuffer[128];
// The initializer is positional, so its order has to follow the fields of SerialPort; what comes
// after UARTwrite starts at zero.
static SerialPort g_port = {
    g_pcUARTTxBuffer, sizeof g_pcUARTTxBuffer, g_pcUARTRxBuffer, sizeof g_pcUARTRxBuffer,
    g_ui32InstrumentUARTBase, g_ui32InstrumentUARTInt, g_ui32InstrumentUARTPeriph, INSTRUMENT_PORT_COUNT,
    UARTwrite, 0, 0, 0, 0, 0, 0, 0, 0,
};

void AUX2_UARTConfig(uint32_t port, uint32_t baud, uint32_t clk) { port_config(&g_port, port, baud, clk); }
void AUX2_UARTEchoSet(unsigned char enable) { port_echo_set(&g_port, enable); }
unsigned char AUX2_UARTgetc(void) { return port_getc(&g_port); }
int AUX2_UARTRxBytesAvail(void) { return port_rx_avail(&g_port); }
void AUX2_UARTFlushRx(void) { port_flush_rx(&g_port); }
void AUX2_UARTFlushTx(unsigned char discard) { port_flush_tx(&g_port, discard); }
void AUX2_UARTIntHandler(void) { port_isr(&g_port); }
