/*
 * Runs each queued word as one timed event. A write to the data or control register calls start(),
 * which schedules the frame's end; frame_done() then exchanges the byte, queues the reply and
 * calls start() for the next word. shifting_ holds this to one frame at a time, and a word stays
 * at the head of tx_ until its frame ends.
 */
#include "peripherals/ssi_model.h"

#include "chip/tm4c123.h"

static constexpr size_t kFifo = 8;

uint32_t SsiModel::bit_rate() const {
    const uint32_t scr = (cr0_ >> 8) & 0xFF;
    if (cpsr_ == 0) return 0;
    return clock_.hz / (cpsr_ * (1 + scr));
}

void SsiModel::reset() {
    // The pending frame end must go with the queue: frame_done() takes the front of tx_ without
    // checking for one.
    sched_.cancel_owner(owner_);
    cr0_ = cr1_ = cpsr_ = im_ = ris_ = 0;
    frame_ = 0;
    tx_.clear();
    rx_.clear();
    shifting_ = false;
}

SimTime SsiModel::frame_time() {
    if (frame_ == 0 || clock_.changes != frame_clock_changes_) {
        frame_clock_changes_ = clock_.changes;
        const uint32_t rate = bit_rate();
        // With cr0_ 0x0707, cpsr_ 2 and a 16 MHz clock the rate is 1 MHz and the 8-bit frame takes
        // 8000 ns. With no rate set a frame still ends, after 1 us.
        frame_ = rate ? (SimTime(((cr0_ & 0xF) + 1)) * kSec) / rate : kUs;
        if (frame_ == 0) frame_ = 1;
    }
    return frame_;
}

void SsiModel::start() {
    if (shifting_ || !clocked_ || tx_.empty() || !(cr1_ & SSI_CR1_SSE)) return;
    shifting_ = true;
    frame_due_ = sched_.now() + frame_time();
    frame_done_.at(frame_due_);
}

void SsiModel::clock_changed(bool running) {
    if (running == clocked_) return;
    clocked_ = running;
    const SimTime now = sched_.now();
    if (!running && shifting_) {
        // shifting_ stays set while the frame stands still, so start() cannot launch a second one
        // when the clock returns.
        frame_left_ = frame_due_ - now;
        frame_done_.cancel();
    } else if (running && shifting_) {
        frame_due_ = now + frame_left_;
        frame_done_.at(frame_due_);
    }
    if (running) start();
}

void SsiModel::frame_done() {
    shifting_ = false;
    const uint8_t out = uint8_t(tx_.front());
    tx_.pop_front();
    uint8_t in = 0xFF;
    for (SpiDevice *d : devices_) {
        if (d->selected()) {
            in = d->exchange(out);
            break;
        }
    }
    // With the receive queue full the reply is dropped, but transmission goes on.
    if (rx_.size() < kFifo) rx_.push_back(in);
    start();
}

uint32_t SsiModel::read(uint32_t off) {
    // The status register first: a transfer polls it for every frame.
    if (off == SSI_O_SR) {
        uint32_t sr = 0;
        if (tx_.empty()) sr |= SSI_SR_TFE;
        if (tx_.size() < kFifo) sr |= SSI_SR_TNF;
        if (!rx_.empty()) sr |= SSI_SR_RNE;
        if (rx_.size() >= kFifo) sr |= SSI_SR_RFF;
        if (shifting_ || !tx_.empty()) sr |= SSI_SR_BSY;
        return sr;
    }
    switch (off) {
    case SSI_O_CR0: return cr0_;
    case SSI_O_CR1: return cr1_;
    case SSI_O_DR: {
        if (rx_.empty()) return 0;
        const uint16_t v = rx_.front();
        rx_.pop_front();
        return v;
    }
    case SSI_O_CPSR: return cpsr_;
    case SSI_O_IM: return im_;
    case SSI_O_RIS: return ris_;
    case SSI_O_MIS: return ris_ & im_;
    default: return unmodelled();
    }
}

void SsiModel::write(uint32_t off, uint32_t v) {
    switch (off) {
    case SSI_O_CR0:
        cr0_ = v & 0xFFFF;
        frame_ = 0;
        break;
    case SSI_O_CR1:
        cr1_ = v & 0xF;
        start();
        break;
    case SSI_O_DR:
        if (tx_.size() < kFifo) tx_.push_back(uint16_t(v));
        start();
        break;
    case SSI_O_CPSR:
        cpsr_ = v & 0xFE;
        frame_ = 0;
        break;
    case SSI_O_IM: im_ = v & 0xF; break;
    case SSI_O_ICR: ris_ &= ~v; break;
    default: unmodelled(); break;
    }
}
