#include "devices/ads1248_model.h"

#include <cmath>

namespace {
const uint8_t kResetRegs[Ads1248Model::NREGS] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x40, 0x90, 0xFF, 0x00, 0xFF, 0x00};
const int kRates[16] = {5, 10, 20, 40, 80, 160, 320, 640, 1000, 2000, 2000, 2000, 2000, 2000, 2000, 2000};
constexpr double kVref = 2.048;
constexpr size_t kMaxFrames = 4096;
}  // namespace

Ads1248Model::Ads1248Model(Scheduler &s, int owner, Wiring w) : sched_(s), owner_(owner), w_(std::move(w)) {
    for (int i = 0; i < NREGS; i++) regs_[i] = kResetRegs[i];
    set_drdy(true);
    pins_changed();
}

bool Ads1248Model::selected() const {
    if (!powered_ || in_reset_) return false;
    if (w_.bus_ready && !w_.bus_ready()) return false;
    return w_.cs_asserted ? w_.cs_asserted() : true;
}

int Ads1248Model::rate_sps() const { return kRates[regs_[SYS0] & 0xF]; }

uint8_t Ads1248Model::gpio_levels() const {
    if (!powered_) return 0;
    const uint8_t out = uint8_t(regs_[GPIOCFG] & ~regs_[GPIODIR]);
    return uint8_t(regs_[GPIODAT] & out & 0x0F);
}

int32_t Ads1248Model::code_for(double volts) const {
    // Internal 2.048 V reference when it is on (VREFCON) and selected (REFSELT);
    // the board wires no external reference, so any other choice saturates.
    const bool internal = ((regs_[MUX1] >> 5) & 3) != 0 && ((regs_[MUX1] >> 3) & 3) >= 2;
    if (!internal) return 0x7FFFFF;
    if ((regs_[MUX1] & 7) != 0) return 0;  // calibration modes: inputs shorted
    const double counts = std::llround(volts * gain() / kVref * 8388608.0);
    if (counts > 8388607.0) return 8388607;
    if (counts < -8388608.0) return -8388608;
    return int32_t(counts);
}

void Ads1248Model::set_drdy(bool high) {
    if (w_.drdy) w_.drdy(high);
}

void Ads1248Model::power_on_reset() {
    for (int i = 0; i < NREGS; i++) regs_[i] = kResetRegs[i];
    rdatac_ = true;
    data_ready_ = false;
    out_.clear();
    state_ = IDLE;
    set_drdy(true);
}

// Starts a new conversion cycle: the first result comes one data period plus
// the digital filter's settling (about 0.25 ms) later.
void Ads1248Model::restart() {
    conv_.cancel();
    data_ready_ = false;
    set_drdy(true);
    if (!powered_ || in_reset_ || !start_) return;
    const SimTime first = kSec / SimTime(rate_sps()) + 250 * kUs;
    conv_.after(first);
}

void Ads1248Model::convert() {
    if (!powered_ || in_reset_) return;
    if (!(w_.no_drdy && w_.no_drdy())) {
        const int p = (regs_[MUX0] >> 3) & 7, n = regs_[MUX0] & 7;
        if (!scripted.empty()) {
            result_ = scripted.front();
            scripted.pop_front();
        } else {
            result_ = code_for(w_.ain(p) - w_.ain(n));
        }
        data_ready_ = true;
        conversions++;
        set_drdy(false);
    }
    // START low stops the converter after the conversion in progress.
    if (start_) {
        conv_.after(kSec / SimTime(rate_sps()));
    }
}

void Ads1248Model::pins_changed() {
    const bool powered = w_.powered && w_.powered();
    const bool in_reset = powered && w_.reset_pin && !w_.reset_pin();
    const bool start = powered && w_.start_pin && w_.start_pin();
    const bool cs = powered && w_.cs_asserted && w_.cs_asserted();
    const bool was_powered = powered_, was_reset = in_reset_, was_start = start_, was_cs = cs_;
    powered_ = powered;
    in_reset_ = in_reset;
    start_ = start;
    cs_ = cs;
    if (!powered) {
        if (was_powered) {
            power_on_reset();
            restart();
        }
        set_drdy(true);  // the board's pull-up holds an unpowered converter's line high
        return;
    }
    if (!was_powered || (in_reset && !was_reset)) power_on_reset();
    if (cs && !was_cs) frames.emplace_back();
    if (!cs && was_cs) {
        state_ = IDLE;  // chip select high resets the serial interface
        out_.clear();
    }
    if (!was_powered || in_reset != was_reset || (start && !was_start)) restart();
}

void Ads1248Model::command(uint8_t b) {
    switch (state_) {
    case WREG_COUNT:
        remaining_ = (b & 0x0F) + 1;
        state_ = WREG_DATA;
        return;
    case WREG_DATA: {
        if (cur_reg_ < NREGS) {
            // IDAC0's upper nibble is the read-only device id.
            regs_[cur_reg_] = cur_reg_ == IDAC0 ? uint8_t((regs_[IDAC0] & 0xF0) | (b & 0x0F)) : b;
            if (cur_reg_ <= SYS0) restart();  // a new input, bias, reference or rate restarts the filter
        }
        cur_reg_++;
        if (--remaining_ == 0) state_ = IDLE;
        return;
    }
    case RREG_COUNT:
        for (int i = 0; i <= (b & 0x0F); i++) out_.push_back(cur_reg_ + i < NREGS ? regs_[cur_reg_ + i] : 0);
        state_ = IDLE;
        return;
    case IDLE: break;
    }
    if ((b & 0xF0) == 0x40) {
        cur_reg_ = b & 0x0F;
        state_ = WREG_COUNT;
    } else if ((b & 0xF0) == 0x20) {
        cur_reg_ = b & 0x0F;
        state_ = RREG_COUNT;
    } else if ((b & 0xFE) == 0x12) {  // RDATA: the latest result, most significant byte first
        const uint32_t r = uint32_t(result_) & 0xFFFFFF;
        out_.push_back(uint8_t(r >> 16));
        out_.push_back(uint8_t(r >> 8));
        out_.push_back(uint8_t(r));
        data_ready_ = false;
        set_drdy(true);
    } else if ((b & 0xFE) == 0x14) {
        rdatac_ = true;
    } else if ((b & 0xFE) == 0x16) {
        rdatac_ = false;
    } else if ((b & 0xFE) == 0x06) {
        power_on_reset();
        restart();
    }
    // NOP (0xFF), WAKEUP, SLEEP, SYNC and the calibration commands change nothing here.
}

uint8_t Ads1248Model::exchange(uint8_t mosi) {
    // Without a chip select, each command starts a new transaction in the log.
    if (!w_.cs_asserted && state_ == IDLE && mosi != 0xFF) frames.emplace_back();
    if (frames.empty()) frames.emplace_back();
    frames.back().push_back(mosi);
    while (frames.size() > kMaxFrames) frames.pop_front();

    uint8_t miso = 0xFF;
    if (!out_.empty()) {
        miso = out_.front();
        out_.pop_front();
    } else if (rdatac_ && data_ready_ && state_ == IDLE) {
        // Read-data-continuous: the first clocks after DRDY fell shift the result out.
        const uint32_t r = uint32_t(result_) & 0xFFFFFF;
        miso = uint8_t(r >> 16);
        out_.push_back(uint8_t(r >> 8));
        out_.push_back(uint8_t(r));
        data_ready_ = false;
        set_drdy(true);
    }
    command(mosi);
    return miso;
}
