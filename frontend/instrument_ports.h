// Port tables shared by the four instrument ports: port numbers 0 to 5 stand
// for UART0 to UART5.
#pragma once
#include <stdint.h>

extern const uint32_t g_ui32InstrumentUARTBase[6];
extern const uint32_t g_ui32InstrumentUARTInt[6];
extern const uint32_t g_ui32InstrumentUARTPeriph[6];
enum { INSTRUMENT_PORT_COUNT = 6 };
