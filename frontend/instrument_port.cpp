#include "frontend/instrument_port.h"

#include "chip/chip.h"
#include "console/uartstdio.h"

// The port tables of the serial layer: port numbers 0 to 5 stand for UART0
// to UART5.
static const uint32_t kUartBase[6] = {UART0_BASE, UART1_BASE, UART2_BASE, UART3_BASE, UART4_BASE, UART5_BASE};
static const uint32_t kUartInt[6] = {INT_UART0, INT_UART1, INT_UART2, INT_UART3, INT_UART4, INT_UART5};
static const uint32_t kUartPeriph[6] = {SYSCTL_PERIPH_UART0, SYSCTL_PERIPH_UART1, SYSCTL_PERIPH_UART2,
                                        SYSCTL_PERIPH_UART3, SYSCTL_PERIPH_UART4, SYSCTL_PERIPH_UART5};

// Rings: the CTD and the optode answer in long bursts and are sent little;
// nothing but a relay's bytes is sent to an AUX port, and its receive ring
// only fills between relays.
static unsigned char ctd_tx[128], ctd_rx[2048];
static unsigned char optode_tx[128], optode_rx[2048];
static unsigned char aux1_tx[1024], aux1_rx[128];
static unsigned char aux2_tx[1024], aux2_rx[128];

// Echo of a port that echoes until it is opened goes to the console.
#define INSTRUMENT_SERIAL(tx, rx, i) \
    SERIAL_PORT_INIT(tx, rx, kUartBase, kUartInt, kUartPeriph, 6, kInstruments[i].echo_until_open ? UARTwrite : nullptr)

static SerialPort serial_ports[INSTRUMENT_COUNT] = {
    INSTRUMENT_SERIAL(ctd_tx, ctd_rx, INSTRUMENT_CTD),
    INSTRUMENT_SERIAL(optode_tx, optode_rx, INSTRUMENT_OPTODE),
    INSTRUMENT_SERIAL(aux1_tx, aux1_rx, INSTRUMENT_AUX1),
    INSTRUMENT_SERIAL(aux2_tx, aux2_rx, INSTRUMENT_AUX2),
};

SerialPort *instrument_serial(InstrumentId i) { return &serial_ports[i]; }

void instrument_ports_enable(void) {
    for (const Instrument &p : kInstruments) SysCtlPeripheralEnable(kUartPeriph[p.wiring.uart]);
}

void instrument_ports_config(void) {
    for (int i = 0; i < INSTRUMENT_COUNT; i++) {
        const Instrument &p = kInstruments[i];
        port_config(&serial_ports[i], p.wiring.uart, p.baud, PIOSC_HZ);
        if (!p.echo_until_open) port_echo_set(&serial_ports[i], 0);
    }
}

static void set_supplies(InstrumentId i, bool on) {
    const BoardSerialPort &w = kInstruments[i].wiring;
    GPIOPinWrite(w.supply.port, w.supply.mask, on ? 0xFF : 0);
    GPIOPinWrite(w.shared_supply.port, w.shared_supply.mask, on ? 0xFF : 0);
}

void instrument_open(InstrumentId i) {
    set_supplies(i, true);
    if (kInstruments[i].echo_until_open) port_echo_set(&serial_ports[i], 0);
}

void instrument_close(InstrumentId i) { set_supplies(i, false); }
