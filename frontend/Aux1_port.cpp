/*
 * Keeps the port's two rings and its state in one file-local SerialPort, which
 * SERIAL_PORT_OPERATIONS binds to the AUX1_ functions; UARTwrite is handed in as well.
 */
#include "frontend/Aux1.h"

#include "console/serial_port.h"
#include "console/uartstdio.h"
#include "frontend/instrument_ports.h"

static unsigned char g_pcUARTTxBuffer[1024];
static unsigned char g_pcUARTRxBuffer[128];
static SerialPort g_port = SERIAL_PORT_INIT(g_pcUARTTxBuffer, g_pcUARTRxBuffer, g_ui32InstrumentUARTBase,
                                           g_ui32InstrumentUARTInt, g_ui32InstrumentUARTPeriph,
                                           INSTRUMENT_PORT_COUNT, UARTwrite);

SERIAL_PORT_OPERATIONS(AUX1_, g_port)

