// On-chip ADC, processor-triggered sample sequencers. Each step converts the
// analog input its multiplexer field selects (or the temperature sensor) to a
// 12-bit code; a sequence completes after its steps' conversion time, which
// stands still while the converter's clock is off in the processor's mode.
#pragma once
#include <functional>
#include <vector>

#include "peripherals/peripheral.h"
#include "runtime/scheduler.h"

class AdcModel : public Peripheral {
public:
    AdcModel(Scheduler &s, int owner) : sched_(s), owner_(owner) {}
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    bool irq() const override { return (ris_ & im_) != 0; }
    void reset() override;
    void clock_changed(bool running) override;
    // Voltage at analog input ain (0..23) or, for ain < 0, the temperature sensor.
    std::function<double(int ain)> input_volts;
    bool fault_no_complete = false;  // injected fault: sequences never finish
    // 12 bits, VREFP = VDDA = 3.3 V, VREFN = ground: a pin voltage V becomes
    // the code V / 3.3 * 4096 rounded to the nearest integer and clamped to
    // 0..4095; one code is 3.3 V / 4096 = 0.8056640625 mV.
    static constexpr double kVref = 3.3;
    static constexpr double kCodes = 4096.0;

private:
    void run_sequence(int seq);
    void schedule(int seq, int steps, SimTime after);
    void complete(int seq, int steps);
    // The sequences under way: when each completes, or what was left of its
    // conversion time when the clock stopped.
    struct Conversion {
        int seq, steps;
        SimTime due, left;
        Scheduler::Handle event;
    };
    std::vector<Conversion> converting_;
    bool clocked_ = false;
    Scheduler &sched_;
    int owner_;
    uint32_t actss_ = 0, ris_ = 0, im_ = 0, emux_ = 0, sspri_ = 0x3210, sac_ = 0;
    uint32_t ssmux_[4] = {}, ssctl_[4] = {}, ssemux_[4] = {};
    // Each sequencer's result FIFO (8, 4, 4 and 1 entries): a ring with the
    // head (next read) and tail (next write) pointers its status shows.
    struct ResultFifo {
        uint16_t entry[8] = {};
        uint32_t head = 0, count = 0;
    };
    ResultFifo fifo_[4];
    static uint32_t depth(int seq) { return seq == 0 ? 8 : (seq == 3 ? 1 : 4); }
    uint32_t fifo_status(int seq) const;
};
