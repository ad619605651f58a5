// Base of every register-level peripheral model: it knows its register map
// and its bus, never the firmware.
#pragma once
#include <cstdint>

// The system clock as the models see it: its rate, and a count of its
// changes, so that a model keeps what it derives from the rate (a frame time,
// the tick period) until the rate changes.
struct SysClock {
    uint32_t hz = 16000000;
    uint32_t changes = 0;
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
