// Synchronous serial port in master mode: frames shift out at the programmed
// bit rate; each frame exchanges one word with the device on the bus. Without
// its clock in the processor's mode the frame under way stands still.
#pragma once
#include <functional>
#include <vector>

#include "peripherals/fifo.h"
#include "peripherals/peripheral.h"
#include "runtime/scheduler.h"

// A device on an SPI bus. It sees every frame; one that is not selected (its
// chip-select line high) leaves the data line floating (reads as 0xFF). An
// exchange changes no interrupt line: frames are quiet events.
class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    virtual bool selected() const = 0;
    virtual uint8_t exchange(uint8_t mosi) = 0;
};

class SsiModel : public Peripheral {
public:
    SsiModel(Scheduler &s, int owner, const SysClock &clock) : sched_(s), owner_(owner), clock_(clock) {}
    SsiModel(const SsiModel &) = delete;
    SsiModel &operator=(const SsiModel &) = delete;
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    void reset() override;
    void clock_changed(bool running) override;
    void attach(SpiDevice *d) { devices_.push_back(d); }
    uint32_t bit_rate() const;

private:
    void start();
    void frame_done();
    SimTime frame_time();
    Scheduler &sched_;
    int owner_;
    const SysClock &clock_;
    Scheduler::Timer frame_done_{sched_, Scheduler::Timer::call<SsiModel, &SsiModel::frame_done>, this, owner_, true};
    uint32_t cr0_ = 0, cr1_ = 0, cpsr_ = 0, im_ = 0, ris_ = 0;
    Fifo<uint16_t, 8> tx_, rx_;
    bool shifting_ = false, clocked_ = false;
    SimTime frame_due_ = 0, frame_left_ = 0;  // the frame under way: its end, or what was left of it
    // The frame time as last computed (0: to compute), and the clock's
    // changes then.
    SimTime frame_ = 0;
    uint32_t frame_clock_changes_ = 0;
    std::vector<SpiDevice *> devices_;
};
