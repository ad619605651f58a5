// The board's charge accounting: every consumer of the current table
// (sim/devices/board_currents.h) is on or off at each moment; the charge it
// draws is summed per consumer and per phase of the firmware's work (the
// marks of chip/hw.h, and the hibernation between boots), for all boots and
// for the scheduled samples. The hibernation before a boot counts with that
// boot, so a scheduled sample's charge is the whole cost of its period.
#pragma once
#include <cstdint>
#include <string>

#include "chip/hw.h"
#include "board/board.h"
#include "board/device_group.h"
#include "devices/board_currents.h"
#include "runtime/scheduler.h"

class World;

// It hears the processor's phase marks, sleep and boot ends as a board observer.
class EnergyDevices : public DeviceGroup, public BoardObserver {
public:
    // The phases: the firmware's, then the hibernation between boots.
    static constexpr int kHibernating = HW_PHASE_COUNT, kPhases = HW_PHASE_COUNT + 1;

    explicit EnergyDevices(World &w);
    const char *usage() const override;
    bool option(int argc, char **argv, int *i, std::string *error) override;
    bool setup(const SimOptions &opt, bool realtime, std::string *error) override;
    void attach(Board &b) override;
    void detach() override;
    void stats(std::ostream &out) const override;

    // A consumer switched on or off, from now on.
    void set(int consumer, bool on);
    void set_phase(int phase);
    // The core running, asleep (WFE/WFI) or deep asleep.
    void set_mode(PowerMode mode) {
        set(elec::kProcessorRun, mode == PowerMode::Run);
        set(elec::kProcessorSleep, mode == PowerMode::Sleep);
        set(elec::kProcessorDeepSleep, mode == PowerMode::DeepSleep);
    }
    // A boot ends: its charge, and that of the hibernation before it, into
    // the totals (and the scheduled samples' when an RTC match woke it, the
    // keystroke wake-ups' when the wake pin did).
    void end_boot(bool sample, bool key = false);

    void phase_marked(HwPhase phase) override { set_phase(phase); }
    void power_mode(PowerMode mode) override { set_mode(mode); }
    void boot_ended(SimTime, SimTime) override;

private:
    // Charge in milliamp-nanoseconds, and the nanoseconds each consumer was on.
    struct Totals {
        uint64_t boots = 0;
        double charge[elec::kConsumerCount][kPhases] = {};
        double on_ns[elec::kConsumerCount] = {};
    };
    void close(int consumer);
    void integrate();
    static void add(Totals &into, const Totals &from);
    std::string json(const Totals &t, uint64_t per) const;

    World &world_;
    double milliamps_[elec::kConsumerCount];
    bool on_[elec::kConsumerCount] = {};
    int phase_ = kHibernating;
    SimTime since_[elec::kConsumerCount] = {};
    Totals boot_, all_, samples_, key_wakes_;
};
