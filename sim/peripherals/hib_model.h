// Hibernation module with its battery-backed real-time clock. It outlives
// every boot of the processor: its registers, the RTC and the wake status
// persist through hibernation and main power loss.
#pragma once
#include <functional>
#include <string>

#include "peripherals/peripheral.h"
#include "runtime/scheduler.h"

class HibModel : public Peripheral {
public:
    explicit HibModel(Scheduler &s) : sched_(s) {}
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    bool irq() const override { return (ris_ & im_) != 0; }

    uint32_t rtc_seconds() const;
    // When the RTC count next changes (later than now).
    SimTime next_count_at() const;
    void set_rtc(uint32_t seconds);
    // The RTC in nanoseconds at simulated time t (the count is its seconds, modulo 2^32).
    int64_t rtc_ns_at(SimTime t) const { return int64_t(t) + rtc_offset_ns_; }

    // State of the processor domain, driven by the simulator.
    void processor_powered(bool on) { awake_ = on; }
    // The wake pin was driven (a byte arrived on the console line).
    void wake_pin();
    // Set when the processor asked to hibernate; the simulator powers it down.
    std::function<void()> on_hibernate;
    // Set when an enabled wake source fires while the processor hibernates.
    std::function<void(uint32_t cause)> on_wake;
    bool hibernating() const { return hibernating_; }
    void set_hibernating(bool h) { hibernating_ = h; }

    // Battery-backed state as text (one "key value" per line) for the board file.
    std::string save() const;
    // Whether a register was written (or the RTC set) since the board file
    // was last written; saved() says it has been.
    bool unsaved() const { return unsaved_; }
    void saved() { unsaved_ = false; }
    void load(const std::string &text, int64_t seconds_elapsed);
    uint32_t match() const { return match_; }
    bool wake_enabled(uint32_t ctl_bit) const { return (ctl_ & ctl_bit) != 0; }
    // Injected fault: hibernation requests are ignored.
    bool refuse_hibernation = false;

private:
    void arm_match();
    void written();

    Scheduler &sched_;
    uint32_t ctl_ = 0x80000000u | 0x1u | 0x40u;  // write complete, RTC and 32 kHz clock running
    uint32_t im_ = 0, ris_ = 0, match_ = 0xFFFFFFFFu, trim_ = 0x7FFF;
    int64_t rtc_offset_ns_ = 0;  // RTC nanoseconds = simulated now + offset
    SimTime wrc_ready_ = 0;
    Scheduler::Handle match_event_ = 0;
    bool awake_ = true, hibernating_ = false, unsaved_ = false;
};
