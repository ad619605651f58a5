/*
 * Turns on and off events into charge per consumer and firmware phase. set and set_phase are the
 * inputs; close books the time since a consumer's last booking, and integrate does so for the ones
 * that are on. Charge gathers in boot_ until end_boot moves it into the totals, so the hibernation
 * that detach starts stays there for the next boot. stats reads the totals and prints them through
 * json.
 */
#include "devices/energy.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>

#include "board/board.h"
#include "board/world.h"
#include "chip/board_pins.h"
#include "runtime/cli.h"

using elec::kConsumerCount;
using elec::kConsumers;

EnergyDevices::EnergyDevices(World &w) : world_(w) {
    for (int c = 0; c < kConsumerCount; c++) milliamps_[c] = kConsumers[c].milliamps;
}

const char *EnergyDevices::usage() const {
    return "  --current NAME=MA    the current a consumer draws while on, in mA, instead of the\n"
           "                       board's table (sim/devices/board_currents.h; --stats lists the names)\n";
}

bool EnergyDevices::option(int argc, char **argv, int *i, std::string *error) {
    if (std::string(argv[*i]) != "--current") return false;
    std::string value;
    // Returning true claims the option even when it is bad; the caller learns of the failure from
    // error.
    if (!option_value(argc, argv, i, "NAME=MA", &value, error)) return true;
    const size_t eq = value.find('=');
    const std::string name = value.substr(0, eq);
    int which = -1;
    for (int c = 0; c < kConsumerCount; c++)
        if (name == kConsumers[c].name) which = c;
    if (eq == std::string::npos || which < 0) {
        std::string names;
        for (int c = 0; c < kConsumerCount; c++) names += std::string(c ? ", " : "") + kConsumers[c].name;
        *error = "--current '" + value + "': NAME=MA with NAME one of " + names;
        return true;
    }
    const char *text = value.c_str() + eq + 1;
    char *end = nullptr;
    const double ma = std::strtod(text, &end);
    // Written as !(ma >= 0) so that NaN, which strtod accepts, is refused along with negative
    // numbers. The end checks refuse an empty value and trailing text such as "5mA".
    if (end == text || *end != '\0' || !(ma >= 0) || ma > 1e6) {
        *error = "--current '" + value + "': the current must be a number of mA, 0 or more";
        return true;
    }
    milliamps_[which] = ma;
    return true;
}

bool EnergyDevices::setup(const SimOptions &, bool, std::string *) {
    // Only the state and totals start afresh. milliamps_ is left alone because it already holds
    // the --current options.
    std::memset(on_, 0, sizeof on_);
    boot_ = all_ = samples_ = key_wakes_ = Totals();
    phase_ = kHibernating;
    on_[elec::kHibernation] = true;
    since_[elec::kHibernation] = world_.sched.now();
    return true;
}

// Each consumer's charge is added when it switches, and for all that are on
// when the phase changes or the totals are read: a switch costs the same
// however many consumers are on.
void EnergyDevices::close(int consumer) {
    const SimTime now = world_.sched.now();
    // Charge is in mA times ns: 10 mA for 2 s adds 2e10, which json later shows as 2e10 / 3600e9 =
    // 0.00556 mAh.
    boot_.charge[consumer][phase_] += milliamps_[consumer] * double(now - since_[consumer]);
    boot_.on_ns[consumer] += double(now - since_[consumer]);
    // Moving the start forward lets close run repeatedly on a consumer that stays on without
    // counting any time twice.
    since_[consumer] = now;
}

void EnergyDevices::integrate() {
    for (int c = 0; c < kConsumerCount; c++)
        if (on_[c]) close(c);
}

void EnergyDevices::set(int consumer, bool on) {
    // Without this, switching on a consumer that is already on would reset since_ and lose the
    // charge drawn so far.
    if (on_[consumer] == on) return;
    if (on) since_[consumer] = world_.sched.now();
    else close(consumer);
    on_[consumer] = on;
}

void EnergyDevices::set_phase(int phase) {
    if (phase == phase_) return;
    // Must come before the phase changes, because close books to the current phase_.
    integrate();
    phase_ = phase;
}

// The processor powers up running, with the console transceiver enabled as
// its enable lines say.
void EnergyDevices::attach(Board &b) {
    set(elec::kHibernation, false);
    set(elec::kProcessorRun, true);
    set_phase(HW_PHASE_BOOT);
    b.observe(this);
    b.gpio(board_pin_port(BOARD_CONSOLE_ENABLE)).on_change([this](uint8_t, uint8_t after) {
        set(elec::kConsoleTransceiver, (after & BOARD_CONSOLE_ENABLE.mask) != 0);
    });
}

void EnergyDevices::detach() {
    // Switched off while the old phase is still set, so their last charge belongs to the
    // firmware's work and not to hibernation.
    for (int c = 0; c < kConsumerCount; c++) set(c, false);
    set_phase(kHibernating);
    set(elec::kHibernation, true);
}

void EnergyDevices::add(Totals &into, const Totals &from) {
    into.boots += from.boots;
    for (int c = 0; c < kConsumerCount; c++) {
        for (int p = 0; p < kPhases; p++) into.charge[c][p] += from.charge[c][p];
        into.on_ns[c] += from.on_ns[c];
    }
}

void EnergyDevices::end_boot(bool sample, bool key) {
    // Books consumers that are still on up to this moment; what they draw afterwards falls to the
    // next boot.
    integrate();
    boot_.boots = 1;
    add(all_, boot_);
    // The groups are subsets of all_: a boot counts in all_ whatever woke it.
    if (sample) add(samples_, boot_);
    if (key) add(key_wakes_, boot_);
    boot_ = Totals();
}

void EnergyDevices::boot_ended(SimTime, SimTime) {
    end_boot(world_.stats.last_wake == 0x01, world_.stats.last_wake == 0x08);
}

// Charges in mAh (per boot when `per` is above 1).
std::string EnergyDevices::json(const Totals &t, uint64_t per) const {
    // Indexed by phase number, so the order must follow the phase marks with hibernation last. A
    // phase added without a name would leave a null pointer here.
    static const char *const kPhaseNames[kPhases] = {
        "boot",        "pump",          "converter_power_up", "housekeeping",   "readings",     "card_init",
        "file_append", "console",       "console_drain",      "hibernate_wait", "eeprom_store", "hibernate",
        "hibernating"};
    // There are 3600e9 ns in an hour. A per of 0, when no boot of that kind has ended, divides by
    // 1 and gives zeros instead of NaN.
    const double to_mah = 1.0 / 3600e9 / double(per ? per : 1);
    double rail[kConsumerCount] = {}, phase[kPhases] = {}, all = 0;
    for (int c = 0; c < kConsumerCount; c++)
        for (int p = 0; p < kPhases; p++) {
            rail[c] += t.charge[c][p] * to_mah;
            phase[p] += t.charge[c][p] * to_mah;
            all += t.charge[c][p] * to_mah;
        }
    std::ostringstream o;
    o.precision(9);
    o << "{\"boots\": " << t.boots << ", \"mAh\": " << all << ", \"rails_mAh\": {";
    for (int c = 0; c < kConsumerCount; c++) o << (c ? ", " : "") << "\"" << kConsumers[c].name << "\": " << rail[c];
    o << "}, \"phases_mAh\": {";
    for (int p = 0; p < kPhases; p++) o << (p ? ", " : "") << "\"" << kPhaseNames[p] << "\": " << phase[p];
    // How long each consumer was on: with the processor's modes, the split
    // of its time, and what another current for one would change.
    o << "}, \"rails_s\": {";
    for (int c = 0; c < kConsumerCount; c++)
        o << (c ? ", " : "") << "\"" << kConsumers[c].name << "\": " << t.on_ns[c] / 1e9 / double(per ? per : 1);
    o << "}}";
    return o.str();
}

void EnergyDevices::stats(std::ostream &out) const {
    // What has not ended a boot yet (the hibernation the session ended in)
    // counts with all boots.
    EnergyDevices &self = const_cast<EnergyDevices &>(*this);
    // Brings the charge up to now. It changes the bookkeeping of a const object but not the result
    // of later sums, so stats may be called at any time.
    self.integrate();
    Totals all = all_;
    add(all, boot_);
    // The unfinished boot adds charge but is not counted as a boot.
    all.boots = all_.boots;
    out << "  \"energy\": {\"currents_mA\": {";
    for (int c = 0; c < kConsumerCount; c++) out << (c ? ", " : "") << "\"" << kConsumers[c].name << "\": " << milliamps_[c];
    out << "},\n    \"all\": " << json(all, 1) << ",\n    \"per_sample\": " << json(samples_, samples_.boots)
        << ",\n    \"per_key_wake\": " << json(key_wakes_, key_wakes_.boots) << "},\n";
}
