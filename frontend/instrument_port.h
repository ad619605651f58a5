// The instrument ports: one port type (Instrument: an instrument on its
// port) and one table of the four (the CTD, the oxygen optode and two
// auxiliary ports). Each port is a serial
// port of console/serial_port.h with its own rings; its bytes go through the
// port operations there (port_putc, port_write, port_getc, ...) on
// instrument_serial(). The wiring comes from chip/board_pins.h.
#pragma once
#include <stdint.h>

#include "chip/board_pins.h"
#include "console/serial_port.h"

enum InstrumentId : uint8_t { INSTRUMENT_CTD, INSTRUMENT_OPTODE, INSTRUMENT_AUX1, INSTRUMENT_AUX2, INSTRUMENT_COUNT };

struct Instrument {
    BoardSerialPort wiring;  // UART, its lines, the two supply switches
    uint32_t baud;
    // Echo and line editing on, to the console, from start-up until the port
    // is first opened (the AUX ports); otherwise off from start-up on.
    bool echo_until_open;
};

// In InstrumentId order.
inline constexpr Instrument kInstruments[INSTRUMENT_COUNT] = {
    {BOARD_CTD_PORT, 9600, false},
    {BOARD_OPTODE_PORT, 9600, false},
    {BOARD_AUX1_PORT, 9600, true},
    {BOARD_AUX2_PORT, 9600, true},
};

// Start-up: clocks every instrument UART (before the pin map gives them their
// lines), then configures every port from the 16 MHz internal oscillator.
void instrument_ports_enable(void);
void instrument_ports_config(void);

SerialPort *instrument_serial(InstrumentId i);

// Opening switches both supplies on (and a port whose echo runs until it is
// opened switches its echo off for good); closing switches both off, the
// shared one too, even while the other instrument on it is open. Neither
// waits for the instrument.
void instrument_open(InstrumentId i);
void instrument_close(InstrumentId i);

// The instrument wired to UART `uart`; INSTRUMENT_COUNT when none is.
constexpr InstrumentId instrument_on_uart(uint32_t uart) {
    for (int i = 0; i < INSTRUMENT_COUNT; i++)
        if (kInstruments[i].wiring.uart == uart) return (InstrumentId)i;
    return INSTRUMENT_COUNT;
}

// The interrupt handler of UART `UART` (its vector table entry): the shared
// port code on the instrument port wired to it.
template <uint32_t UART>
void instrument_uart_isr(void) {
    static_assert(instrument_on_uart(UART) != INSTRUMENT_COUNT, "no instrument port on this UART");
    port_isr(instrument_serial(instrument_on_uart(UART)));
}
