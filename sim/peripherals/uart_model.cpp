/*
 * Carries bytes between the registers and the line with two scheduled events, the end of the byte
 * being sent and the receive time-out. Register writes feed tx_ and call start_tx(); tx_done()
 * hands the byte to on_transmit and starts the next. receive() fills rx_ and restarts the
 * time-out, and reads drain it. Interrupt status is latched in ris_ as the queues cross their
 * trigger levels. clock_changed() pauses and resumes both events, so each due time is kept beside
 * its event.
 */
#include "peripherals/uart_model.h"

#include "chip/tm4c123.h"

uint32_t UartModel::baud() const {
    const uint32_t div64 = ibrd_ * 64 + fbrd_;
    if (div64 == 0) return 0;
    const uint64_t clk = (cc_ == UART_CC_PIOSC) ? 16000000u : clock_.hz;
    // The divisor is in 64ths and each bit takes 16 clocks, hence clk * 64 / (16 * div64). At 16
    // MHz, ibrd_ 8 and fbrd_ 44 give 64000000 / 556 = 115107.
    return uint32_t(clk * 4 / div64);
}

SimTime UartModel::byte_time() const {
    const uint32_t b = baud();
    // Ten bits: start, eight data and stop, or 86875 ns at 115107 baud. With no divisor set a byte
    // takes 1 ms, so sending still ends.
    return b ? (10 * kSec) / b : kMs;
}

// FIFO trigger levels: 1/8, 1/4, 1/2, 3/4, 7/8 of 16 bytes.
static const unsigned kLevels[5] = {2, 4, 8, 12, 14};

unsigned UartModel::tx_trigger() const {
    const unsigned sel = ifls_ & 7u;
    return sel < 5 ? kLevels[sel] : 2;
}
unsigned UartModel::rx_trigger() const {
    const unsigned sel = (ifls_ >> 3) & 7u;
    return sel < 5 ? kLevels[sel] : 2;
}

void UartModel::reset() {
    sched_.cancel_owner(owner_);
    // Clearing rt_left_ too keeps a time-out paused by a stopped clock from being armed again
    // after the reset.
    rt_due_ = rt_left_ = kNever;
    ibrd_ = fbrd_ = lcrh_ = im_ = ris_ = cc_ = 0;
    ctl_ = 0x300;
    ifls_ = 0x12;
    tx_.clear();
    rx_.clear();
    shifting_ = false;
}

void UartModel::start_tx() {
    if (shifting_ || !clocked_ || tx_.empty() || !(ctl_ & UART_CTL_UARTEN) || !(ctl_ & UART_CTL_TXE)) return;
    shifting_ = true;
    tx_due_ = sched_.now() + byte_time();
    tx_done_.at(tx_due_);
}

void UartModel::arm_receive_timeout(SimTime after) {
    // Each call replaces the pending time-out, so it runs from the latest byte. Reads do not
    // cancel it; the handler checks whether data is still waiting.
    sched_.cancel(rt_event_);
    rt_due_ = sched_.now() + after;
    rt_event_ = sched_.at(rt_due_, [this] {
        rt_due_ = kNever;
        if (!rx_.empty()) ris_ |= UART_INT_RT;
    }, owner_);
}

// Without the clock the byte on the line and the receive time-out stop where
// they are, and go on from there when it is back.
void UartModel::clock_changed(bool gate_on) {
    gate_on_ = gate_on;
    const bool running = gate_on && (cc_ != UART_CC_PIOSC || clock_.piosc);
    if (running == clocked_) return;
    clocked_ = running;
    const SimTime now = sched_.now();
    if (!running) {
        if (shifting_) {
            // shifting_ stays set during the pause, so the start_tx() at the end of a resume does
            // not start a second byte over this one.
            tx_left_ = tx_due_ - now;
            tx_done_.cancel();
        }
        if (rt_due_ != kNever) {
            rt_left_ = rt_due_ - now;
            sched_.cancel(rt_event_);
            rt_due_ = kNever;
        }
        return;
    }
    if (shifting_) {
        tx_due_ = now + tx_left_;
        tx_done_.at(tx_due_);
    }
    if (rt_left_ != kNever) {
        arm_receive_timeout(rt_left_);
        rt_left_ = kNever;
    }
    start_tx();
}

void UartModel::tx_done() {
    shifting_ = false;
    if (tx_.empty()) return;
    const uint8_t byte = tx_.front();
    // With a trigger level of 8, going from 9 bytes to 8 raises the interrupt and going from 8 to
    // 7 does not. Without the FIFO it is raised when the single place empties.
    const size_t before = tx_.size();
    tx_.pop_front();
    // The transmit interrupt fires when the FIFO level passes down through the trigger level.
    if (fifo_depth() > 1 ? (before > tx_trigger() && tx_.size() <= tx_trigger()) : tx_.empty()) ris_ |= UART_INT_TX;
    // The byte is already off the queue and shifting_ clear, so a callback that writes the data
    // register may start the next byte itself; the start_tx() below then does nothing.
    if (on_transmit) on_transmit(byte);
    start_tx();
}

void UartModel::receive(uint8_t byte) {
    if (!clocked_ || !(ctl_ & UART_CTL_UARTEN) || !(ctl_ & UART_CTL_RXE)) return;
    if (rx_.size() >= fifo_depth()) return;  // overrun: the byte is lost
    rx_.push_back(byte);
    if (fifo_depth() == 1 || rx_.size() >= rx_trigger()) ris_ |= UART_INT_RX;
    // Receive time-out: 32 bit times of silence with data waiting.
    arm_receive_timeout(byte_time() * 32 / 10);
}

uint32_t UartModel::read(uint32_t off) {
    switch (off) {
    case UART_O_DR: {
        if (rx_.empty()) return 0;
        const uint8_t b = rx_.front();
        rx_.pop_front();
        if (rx_.size() < rx_trigger()) ris_ &= ~UART_INT_RX;
        if (rx_.empty()) ris_ &= ~UART_INT_RT;
        return b;
    }
    case UART_O_FR: {
        uint32_t fr = 0;
        if (rx_.empty()) fr |= UART_FR_RXFE;
        if (rx_.size() >= fifo_depth()) fr |= UART_FR_RXFF;
        if (tx_.size() >= fifo_depth()) fr |= UART_FR_TXFF;
        if (tx_.empty()) fr |= UART_FR_TXFE;
        if (shifting_ || !tx_.empty()) fr |= UART_FR_BUSY;
        return fr;
    }
    case UART_O_IBRD: return ibrd_;
    case UART_O_FBRD: return fbrd_;
    case UART_O_LCRH: return lcrh_;
    case UART_O_CTL: return ctl_;
    case UART_O_IFLS: return ifls_;
    case UART_O_IM: return im_;
    case UART_O_RIS: return ris_;
    case UART_O_MIS: return ris_ & im_;
    case UART_O_CC: return cc_;
    default: return unmodelled();
    }
}

void UartModel::write(uint32_t off, uint32_t v) {
    switch (off) {
    case UART_O_DR:
        if (tx_.size() < fifo_depth()) tx_.push_back(uint8_t(v));
        // Refilling above the trigger level withdraws the interrupt: at level 8, the ninth byte
        // does.
        if (ris_ & UART_INT_TX && tx_.size() > tx_trigger()) ris_ &= ~UART_INT_TX;
        start_tx();
        break;
    case UART_O_IBRD: ibrd_ = v & 0xFFFF; break;
    case UART_O_FBRD: fbrd_ = v & 0x3F; break;
    case UART_O_LCRH: lcrh_ = v & 0xFF; break;
    case UART_O_CTL:
        ctl_ = v;
        start_tx();
        break;
    case UART_O_IFLS: ifls_ = v & 0x3F; break;
    case UART_O_IM: im_ = v & 0x7F2; break;
    case UART_O_ICR: ris_ &= ~v; break;
    case UART_O_CC:
        cc_ = v & 0xF;
        // The new source may be stopped or running where the old one was not, so the last gate
        // state is applied again.
        clock_changed(gate_on_);
        break;
    default: unmodelled(); break;
    }
}
