// The board's power switches as the outside world sees them: how often the
// pump and each supply was switched on and for how many seconds in all
// (--stats), and a scenario line that checks a pin's level:
//   expect-pin PD3 high|low
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "board.h"
#include "device_group.h"
#include "port_devices.h"
#include "scenario.h"
#include "world.h"

namespace {

struct SwitchLine {
    const char *name;
    char port;
    int pin;
};
// The row number is the index i into SwitchState's arrays. A port letter used here must also be in
// the port list in attach, or its rows never see a change.
const SwitchLine kSwitches[] = {
    {"pump", 'D', 3},          {"iso_supply", 'K', 2},    {"noniso_supply", 'M', 4}, {"ctd", 'D', 0},
    {"ctd_optode_supply", 'K', 3}, {"optode", 'D', 1},    {"aux1", 'D', 4},          {"aux_supply", 'K', 4},
    {"aux2", 'L', 7},          {"pm5", 'M', 5},           {"vbat_monitor", 'M', 6},  {"sensor_supply", 'M', 7},
};
constexpr int kCount = int(sizeof kSwitches / sizeof kSwitches[0]);

// One element per row of kSwitches. on_ns holds finished on-periods only; a running one is known
// by on[i] and since[i] until set closes it.
struct SwitchState {
    uint64_t ons[kCount] = {};
    SimTime on_ns[kCount] = {};
    SimTime since[kCount] = {};
    bool on[kCount] = {};

    void set(int i, bool level, SimTime now) {
        // Each call of attach's port callback passes the level of every listed pin on that port,
        // changed or not. Without this return a pin that stays high would be counted again and its
        // start time lost.
        if (level == on[i]) return;
        on[i] = level;
        if (level) {
            ons[i]++;
            since[i] = now;
        } else {
            on_ns[i] += now - since[i];
        }
    }
};

std::map<World *, std::unique_ptr<SwitchState>> &states() {
    static std::map<World *, std::unique_ptr<SwitchState>> all;
    return all;
}

SwitchState &state(World &w) {
    auto &slot = states()[&w];
    if (!slot) slot = std::make_unique<SwitchState>();
    return *slot;
}

// "PD3" -> port 'D', pin 3.
bool parse_pin(const std::string &text, char *port, int *pin) {
    static const std::string kPorts = "ABCDEFGHJKLMNP";
    // The length is tested first, so the indexing stays in range; port and pin are written only on
    // success.
    if (text.size() != 3 || text[0] != 'P' || kPorts.find(text[1]) == std::string::npos || text[2] < '0' ||
        text[2] > '7')
        return false;
    *port = text[1];
    *pin = text[2] - '0';
    return true;
}

bool option(int, char **, int *) { return false; }

void register_verbs() {
    scenario_verbs()["expect-pin"] = [](World &w, const ScenarioLine &line, bool run, std::string *error) {
        char port;
        int pin;
        if (line.args.size() != 2 || !parse_pin(line.args[0], &port, &pin) ||
            (line.args[1] != "high" && line.args[1] != "low")) {
            *error = "usage: expect-pin PIN high|low (PIN as in PD3)";
            return false;
        }
        if (!run) return true;
        // An unpowered processor drives nothing.
        Board *b = Board::current;
        // With no current board, or one of another world, the level counts as low, so expecting
        // low then succeeds.
        const bool high = b && &b->world == &w && b->gpio(port).level(pin);
        if (high != (line.args[1] == "high")) {
            *error = line.args[0] + " is " + (high ? "high" : "low") + ", expected " + line.args[1];
            return false;
        }
        return true;
    };
}

bool setup(World &w, const SimOptions &, bool, std::string *) {
    // Starts the counts afresh. This must come before attach, whose callbacks keep a raw pointer
    // to the state.
    states()[&w] = std::make_unique<SwitchState>();
    return true;
}

void attach(World &w, Board &b) {
    SwitchState *st = &state(w);
    Scheduler *sched = &w.sched;
    // Counts and times carry over from an earlier attach; a switch still on has its period closed
    // here.
    for (int i = 0; i < kCount; i++) st->set(i, false, sched->now());  // every pin starts low after a reset
    for (char port : {'D', 'K', 'L', 'M'}) {
        b.gpio(port).on_change([st, sched, port](uint8_t, uint8_t after) {
            // after holds the whole port: 0x08 on port K gives 1 for pin 3 and 0 for pins 2 and 4.
            for (int i = 0; i < kCount; i++)
                if (kSwitches[i].port == port) st->set(i, (after >> kSwitches[i].pin) & 1u, sched->now());
        });
    }
}

// Called when a boot has ended: the switches lost their power with it.
void save(World &w, const SimOptions &) {
    SwitchState &st = state(w);
    for (int i = 0; i < kCount; i++) st.set(i, false, w.sched.now());
}

void stats(World &w, std::ostream &out) {
    const SwitchState &st = state(w);
    out << "  \"switches\": {";
    for (int i = 0; i < kCount; i++) {
        // A running period is added without closing it: 3 s finished, on since 5 s and now 7 s
        // gives 5 s.
        const SimTime ns = st.on_ns[i] + (st.on[i] ? w.sched.now() - st.since[i] : 0);
        out << (i ? ", " : "") << "\"" << kSwitches[i].name << "\": {\"on\": " << st.ons[i]
            << ", \"seconds\": " << double(ns) / 1e9 << "}";
    }
    out << "},\n";
}

}  // namespace

const DeviceGroup &switch_devices() {
    static const DeviceGroup group = {"", option, register_verbs, setup, attach, save, stats};
    return group;
}
