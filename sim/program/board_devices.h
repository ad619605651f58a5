// The board's outside devices as the program composes them, one group of
// each in wiring order: the SD card, the front ends and instruments, the
// instrument ports on pseudo-terminals (which take a port over from its
// model), the power switch statistics, the charge accounting and the phase
// meter. Made after the world and handed to it; gone before it.
#pragma once
#include "board/world.h"
#include "devices/card_devices.h"
#include "devices/energy.h"
#include "devices/frontend_devices.h"
#include "devices/phase_meter.h"
#include "devices/port_devices.h"

struct BoardDevices {
    explicit BoardDevices(World &w)
        : world(w), energy(w), card(energy), frontend(w), ports(w), switches(w, energy), phases(w) {
        w.set_devices({&card, &frontend, &ports, &switches, &energy, &phases});
    }
    ~BoardDevices() { world.set_devices({}); }
    BoardDevices(const BoardDevices &) = delete;
    BoardDevices &operator=(const BoardDevices &) = delete;

    World &world;
    EnergyDevices energy;  // made first: the card and the switches report to it
    CardDevices card;
    FrontendDevices frontend;
    PortDevices ports;
    SwitchDevices switches;
    PhaseMeter phases;
};
