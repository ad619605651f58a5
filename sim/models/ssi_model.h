// Synchronous serial port in master mode: frames shift out at the programmed
// bit rate; each frame exchanges one word with the device on the bus.
#pragma once
#include <functional>
#include <vector>

#include "models/fifo.h"
#include "models/peripheral.h"
#include "scheduler.h"

// A device on an SPI bus. It sees every frame; one that is not selected (its
// chip-select line high) leaves the data line floating (reads as 0xFF).
class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    virtual bool selected() const = 0;
    virtual uint8_t exchange(uint8_t mosi) = 0;
};

class SsiModel : public Peripheral {
public:
    SsiModel(Scheduler &s, int owner, std::function<uint32_t()> sysclk)
        : sched_(s), owner_(owner), sysclk_(std::move(sysclk)) {}
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    void reset() override;
    void attach(SpiDevice *d) { devices_.push_back(d); }
    uint32_t bit_rate() const;

private:
    void start();
    Scheduler &sched_;
    int owner_;
    std::function<uint32_t()> sysclk_;
    uint32_t cr0_ = 0, cr1_ = 0, cpsr_ = 0, im_ = 0, ris_ = 0;
    Fifo<uint16_t, 8> tx_, rx_;
    bool shifting_ = false;
    std::vector<SpiDevice *> devices_;
};
