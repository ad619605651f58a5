/*
 * Turns the levels of the board's power-switch pins into switch-on counts and on-times. Watchers
 * installed by attach pass pin levels to set, which acts on changes alone: it informs the energy
 * account and opens or closes an on period. setup zeroes the totals, whereas attach and detach
 * just switch everything off, so the totals carry on from one boot to the next. The row number in
 * kSwitches is the index shared by the counters, the energy table and the statistics.
 */
#include <ostream>
#include <string>

#include "board/board.h"
#include "chip/board_pins.h"
#include "devices/energy.h"
#include "devices/port_devices.h"
#include "board/scenario_line.h"
#include "board/world.h"

namespace {

struct SwitchLine {
    const char *name;
    BoardPin pin;
};
const SwitchLine kSwitches[] = {
    {"pump", BOARD_PUMP},
    {"iso_supply", BOARD_ISO_SUPPLY},
    {"noniso_supply", BOARD_NONISO_SUPPLY},
    {"ctd", BOARD_CTD},
    {"ctd_optode_supply", BOARD_CTD_OPTODE_SUPPLY},
    {"optode", BOARD_OPTODE},
    {"aux1", BOARD_AUX1},
    {"aux_supply", BOARD_AUX_SUPPLY},
    {"aux2", BOARD_AUX2},
    {"pm5", BOARD_PM5},
    {"vbat_monitor", BOARD_VBAT_MONITOR},
    {"sensor_supply", BOARD_SENSOR_SUPPLY},
};

// "PD3" -> port 'D', pin 3.
bool parse_pin(const std::string &text, char *port, int *pin) {
    static const std::string kPorts = "ABCDEFGHJKLMNP";
    if (text.size() != 3 || text[0] != 'P' || kPorts.find(text[1]) == std::string::npos || text[2] < '0' ||
        text[2] > '7')
        return false;
    *port = text[1];
    *pin = text[2] - '0';
    return true;
}

}  // namespace

static_assert(sizeof kSwitches / sizeof kSwitches[0] == 12, "one counter per switch");
// Only the ends are compared, so a reordering in the middle has to be made in both lists by hand.
static_assert(elec::kSensorSupply - elec::kPump == 11, "the current table lists the switches in this order");

void SwitchDevices::set(int i, bool level) {
    // A repeated high would otherwise count a second switch-on and restart since_, losing the time
    // already run.
    if (level == on_[i]) return;
    on_[i] = level;
    energy_.set(elec::kPump + i, level);
    if (level) {
        ons_[i]++;
        since_[i] = world_.sched.now();
    } else {
        // High at 2 s and low at 5 s adds 3e9 ns.
        on_ns_[i] += world_.sched.now() - since_[i];
    }
}

void SwitchDevices::add_verbs(World &w, std::vector<ScenarioVerb> &verbs) {
    verbs.push_back(word_verb(w, "expect-pin", "`PIN high` or `PIN low`",
                              "fails unless the pin (as in `PD3`) is at that level now (every pin is low while the "
                              "processor is unpowered)",
                              [this](World &, const ScenarioLine &line, bool run, std::string *error) {
        char port;
        int pin;
        if (line.args.size() != 2 || !parse_pin(line.args[0], &port, &pin) ||
            (line.args[1] != "high" && line.args[1] != "low")) {
            *error = "usage: expect-pin PIN high|low (PIN as in PD3)";
            return false;
        }
        if (!run) return true;
        // An unpowered processor drives nothing.
        const bool high = board_ && board_->gpio(port).level(pin);
        if (high != (line.args[1] == "high")) {
            *error = line.args[0] + " is " + (high ? "high" : "low") + ", expected " + line.args[1];
            return false;
        }
        return true;
    }));
}

bool SwitchDevices::setup(const SimOptions &, bool, std::string *) {
    for (int i = 0; i < kCount; i++) {
        ons_[i] = 0;
        on_ns_[i] = since_[i] = 0;
        on_[i] = false;
    }
    return true;
}

void SwitchDevices::attach(Board &b) {
    board_ = &b;
    for (int i = 0; i < kCount; i++) set(i, false);  // every pin starts low after a reset
    // One watcher per port that carries a switch.
    std::string ports;
    for (const SwitchLine &s : kSwitches)
        if (ports.find(board_pin_port(s.pin)) == std::string::npos) ports += board_pin_port(s.pin);
    for (char port : ports) {
        // The callback gets the whole port's levels, so it offers every switch on the port to set,
        // which drops the unchanged ones.
        b.gpio(port).on_change([this, port](uint8_t, uint8_t after) {
            for (int i = 0; i < kCount; i++)
                if (board_pin_port(kSwitches[i].pin) == port)
                    set(i, (after >> board_pin_number(kSwitches[i].pin)) & 1u);
        });
    }
}

// The boot has ended: the switches lost their power with it.
void SwitchDevices::detach() {
    // Going through set adds the open periods to the totals before the board goes away.
    for (int i = 0; i < kCount; i++) set(i, false);
    board_ = nullptr;
}

void SwitchDevices::stats(std::ostream &out) const {
    out << "  \"switches\": {";
    for (int i = 0; i < kCount; i++) {
        // A period still open is counted up to now without being closed.
        const SimTime ns = on_ns_[i] + (on_[i] ? world_.sched.now() - since_[i] : 0);
        out << (i ? ", " : "") << "\"" << kSwitches[i].name << "\": {\"on\": " << ons_[i]
            << ", \"seconds\": " << double(ns) / 1e9 << "}";
    }
    out << "},\n";
}
