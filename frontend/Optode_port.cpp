/*
 * Keeps the optode's rings and state in one file-local SerialPort behind the Optode_ functions,
 * with nullptr where the AUX ports hand in UARTwrite.
 */
#include "frontend/Optode.h"

#include "console/serial_port.h"
#include "frontend/instrument_ports.h"

static unsigned char g_pcUARTTxBuffer[128];
static unsigned char g_pcUARTRxBuffer[2048];
static SerialPort g_port = SERIAL_PORT_INIT(g_pcUARTTxBuffer, g_pcUARTRxBuffer, g_ui32InstrumentUARTBase,
                                           g_ui32InstrumentUARTInt, g_ui32InstrumentUARTPeriph,
                                           INSTRUMENT_PORT_COUNT, nullptr);

SERIAL_PORT_OPERATIONS(Optode_, g_port)

int Optode_putc(const unsigned char c) { return port_putc(&g_port, c); }
