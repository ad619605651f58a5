// Instrument ports that can be put on a pseudo-terminal (--port), and the
// device groups for them and for the power switch statistics.
#pragma once
#include <string>

struct DeviceGroup;

// An instrument port: its UART and the two supply switches (its own and the
// one it shares) that must both be on for the instrument to hear and speak.
struct InstrumentPort {
    const char *name;  // ctd, optode, aux1, aux2
    int uart;
    char own_port;
    int own_pin;
    char shared_port;
    int shared_pin;
};
extern const InstrumentPort kInstrumentPorts[4];
// Index into kInstrumentPorts, or -1.
int instrument_port_find(const std::string &name);

const DeviceGroup &port_devices();
const DeviceGroup &switch_devices();
