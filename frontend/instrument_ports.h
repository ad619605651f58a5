// Port tables shared by the four instrument ports: port numbers 0 to 5 stand
// for UART0 to UART5.
#pragma once
#include <stdint.h>

extern const uint32_t g_ui32InstrumentUARTBase[6];
extern const uint32_t g_ui32InstrumentUARTInt[6];
extern const uint32_t g_ui32InstrumentUARTPeriph[6];
enum { INSTRUMENT_PORT_COUNT = 6 };

// Switches an instrument's own supply line and the supply it shares with
// another instrument, both on or both off.
void instrument_supply(uint32_t port, uint8_t pin, uint32_t shared_port, uint8_t shared_pin, bool on);
