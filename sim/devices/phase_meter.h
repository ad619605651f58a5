// The firmware's awake time by phase (the marks of chip/hw.h), each with the
// part spent in its fixed delays and in waiting for the isolated converter's
// conversions (the waits the work requires), and the time the core slept
// through and slept deep through; added into the world's statistics at the end of every boot, and
// into the scheduled samples' when an RTC match woke it. It hears the board
// as an observer and takes no part in what the board does.
#pragma once
#include "board/board.h"
#include "board/device_group.h"

class PhaseMeter : public DeviceGroup, public BoardObserver {
public:
    explicit PhaseMeter(World &w) : world_(w) {}
    bool setup(const SimOptions &, bool, std::string *) override { return true; }
    void attach(Board &b) override;
    void detach() override { board_ = nullptr; }

    void phase_marked(HwPhase phase) override;
    void power_mode(PowerMode mode) override;
    void delay_began() override;
    void delay_ended() override;
    void converter_ready_read(bool high) override;
    void converter_written() override { result_stream_ = false; }
    void boot_ended(SimTime delay, SimTime card_init) override;

private:
    // Brings the running phase's times up to now.
    void close_phase();

    World &world_;
    Board *board_ = nullptr;
    HwPhase phase_ = HW_PHASE_BOOT;
    SimTime phase_since_ = 0, converting_since_ = 0, delay_since_ = 0, result_at_ = 0;
    bool converting_ = false, delaying_ = false, result_stream_ = false;
    // The core asleep (deep asleep) since, and whether a timer delay runs meanwhile.
    bool asleep_ = false, deep_ = false, asleep_delay_ = false;
    SimTime asleep_since_ = 0;
    uint64_t marks_ = 0;
    SimTime total_[HW_PHASE_COUNT] = {}, waits_[HW_PHASE_COUNT] = {}, asleep_ns_[HW_PHASE_COUNT] = {},
            deep_ns_[HW_PHASE_COUNT] = {};
};
