// Base of every register-level peripheral model: it knows its register map
// and its bus, never the firmware.
#pragma once
#include <cstdint>

// The system clock as the models see it, in the processor's current mode
// (in deep sleep, the deep-sleep clock): its rate, whether the precision
// internal oscillator runs (the UARTs', the timer's and the system tick's
// other source; it stops only in deep sleep, when asked to and unused), and
// a count of their changes, so that a model keeps what it derives from them
// (a frame time, the tick period) until they change.
struct SysClock {
    uint32_t hz = 16000000;
    bool piosc = true;
    uint32_t changes = 0;
    static constexpr uint32_t kPioscHz = 16000000;
};

class Peripheral {
public:
    virtual ~Peripheral() = default;
    virtual uint32_t read(uint32_t offset) = 0;
    virtual void write(uint32_t offset, uint32_t value) = 0;
    // Interrupt line: raw status AND mask.
    virtual bool irq() const { return false; }
    // Peripheral reset through the system control block.
    virtual void reset() {}
    // Whether the peripheral's clock runs in the processor's current mode
    // (the run, sleep or deep-sleep clock gating register of its class): told
    // whenever that or the system clock may have changed. Without its clock
    // a peripheral does not count, shift, receive or convert; it goes on
    // where it stopped once the clock is back.
    virtual void clock_changed(bool running) { (void)running; }

    // True once after an access to an offset the model does not implement
    // (the board reports it).
    bool take_unmodelled() {
        if (!unmodelled_) return false;
        unmodelled_ = false;
        return true;
    }

protected:
    // For read() and write(): the offset is none of the model's registers.
    uint32_t unmodelled() {
        unmodelled_ = true;
        return 0;
    }

private:
    bool unmodelled_ = false;
};
