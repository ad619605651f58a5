// UART with 16-byte FIFOs, 8-N-1 framing at the programmed baud rate in
// simulated time, FIFO-level and receive time-out interrupts. Without its
// clock (gated in the processor's mode, or the PIOSC it counts stopped) it
// hears nothing on the line and its transmitter and time-out stand still. A
// byte under way keeps the length it began with when the system clock
// changes.
#pragma once
#include <functional>

#include "peripherals/fifo.h"
#include "peripherals/peripheral.h"
#include "runtime/scheduler.h"

class UartModel : public Peripheral {
public:
    UartModel(Scheduler &s, int owner, const SysClock &clock) : sched_(s), owner_(owner), clock_(clock) {}
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    bool irq() const override { return (ris_ & im_) != 0; }
    void reset() override;
    void clock_changed(bool running) override;

    // The line side: a byte that has fully arrived on the receive pin.
    void receive(uint8_t byte);
    // Where transmitted bytes go when their stop bit has left.
    std::function<void(uint8_t)> on_transmit;
    bool enabled() const { return (ctl_ & 1u) != 0; }
    // Line rate in bits per second from the divisor and clock (0 when not set).
    uint32_t baud() const;
    SimTime byte_time() const;

private:
    unsigned fifo_depth() const { return (lcrh_ & (1u << 4)) ? 16 : 1; }
    unsigned tx_trigger() const;
    unsigned rx_trigger() const;
    void start_tx();
    void tx_done();

    Scheduler &sched_;
    int owner_;
    const SysClock &clock_;
    uint32_t ibrd_ = 0, fbrd_ = 0, lcrh_ = 0, ctl_ = 0x300, ifls_ = 0x12, im_ = 0, ris_ = 0, cc_ = 0;
    Fifo<uint8_t, 16> tx_, rx_;
    bool shifting_ = false;
    Scheduler::Timer tx_done_{sched_, Scheduler::Timer::call<UartModel, &UartModel::tx_done>, this, owner_};
    Scheduler::Handle rt_event_ = 0;
    void arm_receive_timeout(SimTime after);
    // Whether the clock runs; when the byte being sent and the receive
    // time-out are due, and what was left of them when the clock stopped.
    bool gate_on_ = false, clocked_ = false;
    SimTime tx_due_ = 0, rt_due_ = kNever, tx_left_ = 0, rt_left_ = kNever;
};
