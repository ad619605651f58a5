/*
 * Turns a processor write to the PSSI register into 12-bit codes in four result FIFOs, after a
 * delay in simulated time. write() stores the step configuration and starts enabled sequencers
 * through run_sequence() and schedule(); the scheduler later calls complete(), which samples the
 * voltages, fills the FIFO and raises the raw status bit. read() then pops the results. The
 * converting_ list ties these together: clock_changed() uses it to freeze and resume sequences
 * under way.
 */
#include "peripherals/adc_model.h"

#include <cmath>

#include "chip/tm4c123.h"

void AdcModel::reset() {
    // Cancelled first, so that no completion scheduled before the reset can fill the fresh FIFOs.
    // clocked_ keeps its value, as the reset does not switch the clock.
    sched_.cancel_owner(owner_);
    converting_.clear();
    actss_ = ris_ = im_ = emux_ = sac_ = 0;
    sspri_ = 0x3210;
    for (int i = 0; i < 4; i++) {
        ssmux_[i] = ssctl_[i] = ssemux_[i] = 0;
        fifo_[i] = ResultFifo();
    }
}

// SSFSTATn: tail pointer in bits 3:0, head pointer in 7:4, EMPTY (bit 8),
// FULL (bit 12).
uint32_t AdcModel::fifo_status(int seq) const {
    const ResultFifo &f = fifo_[seq];
    // Head and tail are equal both when the ring is empty and when it is full, so the two flags
    // tell these apart. Sequencer 1 with head 3 and count 2 has its tail at 5 % 4 = 1 and reads
    // 0x31.
    const uint32_t tail = (f.head + f.count) % depth(seq);
    uint32_t st = tail | f.head << 4;
    if (f.count == 0) st |= ADC_SSFSTAT_EMPTY;
    if (f.count == depth(seq)) st |= ADC_SSFSTAT_FULL;
    return st;
}

// The length is the position of the first step with its END bit set, or the full depth when no
// step has it.
void AdcModel::run_sequence(int seq) {
    const int steps_max = int(depth(seq));
    int steps = 0;
    for (int s = 0; s < steps_max; s++) {
        steps++;
        if ((ssctl_[seq] >> (4 * s)) & ADC_SSCTL_END) break;
    }
    // A step takes 2^sac_ microseconds, so 4 steps with sac_ = 2 complete after 16 us.
    schedule(seq, steps, SimTime(steps) * (1u << sac_) * kUs);
}

void AdcModel::schedule(int seq, int steps, SimTime after) {
    Conversion c{seq, steps, sched_.now() + after, after, 0};
    // With the clock off there is no event yet: the whole duration waits in left until
    // clock_changed() schedules it.
    if (clocked_) c.event = sched_.at(c.due, [this, seq, steps] { complete(seq, steps); }, owner_);
    converting_.push_back(c);
}

void AdcModel::complete(int seq, int steps) {
    // One entry goes per event, since the same sequencer may have been triggered more than once.
    // The due time tells which of its runs has ended.
    for (size_t i = 0; i < converting_.size(); i++)
        if (converting_[i].seq == seq && converting_[i].due == sched_.now()) {
            converting_.erase(converting_.begin() + long(i));
            break;
        }
    // The run is already off the list here, so the fault suppresses both its results and its
    // status bit.
    if (fault_no_complete) return;
    for (int s = 0; s < steps; s++) {
        const uint32_t ctl = (ssctl_[seq] >> (4 * s)) & 0xF;
        // Bits 3:0 of the input number come from the step's field in SSMUX and bit 4 from SSEMUX.
        // For step 2, a field of 5 with bit 8 of SSEMUX set gives input 21. These registers are
        // read now, at completion, while the step count dates from the trigger.
        const int ain = int((ssmux_[seq] >> (4 * s)) & 0xF) | int(((ssemux_[seq] >> (4 * s)) & 1u) << 4);
        double v = input_volts ? input_volts((ctl & ADC_SSCTL_TS) ? -1 : ain) : 0.0;
        // The nearest code to the pin voltage, within the converter's range.
        long code = std::lround(v / kVref * kCodes);
        // 1.65 V gives 2048, while the full 3.3 V gives 4096 and needs the upper clamp. A negative
        // voltage becomes 0.
        if (code < 0) code = 0;
        if (code > 4095) code = 4095;
        // A full FIFO drops the result (an overflow on the chip).
        ResultFifo &f = fifo_[seq];
        if (f.count < depth(seq)) f.entry[(f.head + f.count++) % depth(seq)] = uint16_t(code);
    }
    ris_ |= 1u << seq;
}

// Without the clock the sequences under way stop converting, and finish
// their conversion time once it is back.
void AdcModel::clock_changed(bool running) {
    // A repeated call must not pass: a second stop would take left from a due time that no longer
    // holds.
    if (running == clocked_) return;
    clocked_ = running;
    const SimTime now = sched_.now();
    for (Conversion &c : converting_) {
        if (!running) {
            // A run of 8 us stopped after 3 us keeps 5 us; if the clock returns at 20 us it
            // completes at 25 us.
            c.left = c.due - now;
            sched_.cancel(c.event);
        } else {
            c.due = now + c.left;
            const int seq = c.seq, steps = c.steps;
            c.event = sched_.at(c.due, [this, seq, steps] { complete(seq, steps); }, owner_);
        }
    }
}

uint32_t AdcModel::read(uint32_t off) {
    if (off >= ADC_O_SSMUX0 && off < ADC_O_SSMUX0 + 4 * ADC_SS_STRIDE) {
        const int seq = int((off - ADC_O_SSMUX0) / ADC_SS_STRIDE);
        switch ((off - ADC_O_SSMUX0) % ADC_SS_STRIDE) {
        case 0x0: return ssmux_[seq];
        case 0x4: return ssctl_[seq];
        case 0x8: {
            ResultFifo &f = fifo_[seq];
            // An empty FIFO reads 0 and leaves its pointers alone, so count cannot wrap below
            // zero.
            if (f.count == 0) return 0;
            const uint16_t v = f.entry[f.head];
            f.head = (f.head + 1) % depth(seq);
            f.count--;
            return v;
        }
        case 0xC: return fifo_status(seq);
        case ADC_O_SSEMUX0 - ADC_O_SSMUX0: return ssemux_[seq];
        default: return unmodelled();
        }
    }
    switch (off) {
    case ADC_O_ACTSS: return actss_;
    case ADC_O_RIS: return ris_;
    case ADC_O_IM: return im_;
    case ADC_O_ISC: return ris_ & im_;
    case ADC_O_EMUX: return emux_;
    case ADC_O_SSPRI: return sspri_;
    case ADC_O_SAC: return sac_;
    default: return unmodelled();
    }
}

void AdcModel::write(uint32_t off, uint32_t v) {
    if (off >= ADC_O_SSMUX0 && off < ADC_O_SSMUX0 + 4 * ADC_SS_STRIDE) {
        const int seq = int((off - ADC_O_SSMUX0) / ADC_SS_STRIDE);
        switch ((off - ADC_O_SSMUX0) % ADC_SS_STRIDE) {
        case 0x0: ssmux_[seq] = v; break;
        case 0x4: ssctl_[seq] = v; break;
        case ADC_O_SSEMUX0 - ADC_O_SSMUX0: ssemux_[seq] = v & 0x11111111u; break;
        default: unmodelled(); break;
        }
        return;
    }
    switch (off) {
    case ADC_O_ACTSS: actss_ = v & 0xF; break;
    case ADC_O_IM: im_ = v & 0xF; break;
    // Writing ones clears the raw status, whether or not the interrupt is enabled in im_.
    case ADC_O_ISC: ris_ &= ~v; break;
    case ADC_O_EMUX: emux_ = v; break;
    case ADC_O_SSPRI: sspri_ = v; break;
    case ADC_O_SAC: sac_ = v & 7; break;
    case ADC_O_PSSI:
        for (int seq = 0; seq < 4; seq++)
            if (((v >> seq) & 1u) && ((actss_ >> seq) & 1u)) run_sequence(seq);
        break;
    default: unmodelled(); break;
    }
}
