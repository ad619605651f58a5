// The ADS1248 24-bit delta-sigma converter as an SPI device: the commands
// WAKEUP, SLEEP, RESET, RDATA, RDATAC, SDATAC, RREG, WREG and NOP, its fifteen
// registers, the START and RESET pins, DRDY falling at the programmed data
// rate in simulated time, read-data-continuous output after DRDY, and 24-bit
// two's-complement results of the selected input pair at the programmed gain,
// clipped to full scale. Chip select resets the command decoder when it rises.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "peripherals/ssi_model.h"
#include "runtime/scheduler.h"

class Ads1248Model : public SpiDevice {
public:
    struct Wiring {
        std::function<bool()> powered;       // supply switch on
        std::function<bool()> cs_asserted;   // chip select low (empty: frame select driven by the SSI)
        std::function<bool()> bus_ready;     // the SSI pins carry their SSI function
        std::function<bool()> start_pin;     // START level
        std::function<bool()> reset_pin;     // RESET level (low = in reset)
        std::function<void(bool)> drdy;      // drives the DRDY line (true = high)
        std::function<double(int)> ain;      // volts at AINn against ground, now
        std::function<bool()> no_drdy;       // injected fault: conversions never finish
    };
    enum Reg { MUX0, VBIAS, MUX1, SYS0, OFC0, OFC1, OFC2, FSC0, FSC1, FSC2, IDAC0, IDAC1, GPIOCFG, GPIODIR, GPIODAT,
               NREGS };

    Ads1248Model(Scheduler &s, int owner, Wiring w);
    bool selected() const override;
    uint8_t exchange(uint8_t mosi) override;

    // Call after any change of the pins the wiring reads (power, START, RESET, CS).
    void pins_changed();

    uint8_t reg(int r) const { return regs_[r]; }
    // GPIO0-3 levels as the pins show them: GPIODAT for pins configured as
    // digital outputs, low otherwise (board pull-downs).
    uint8_t gpio_levels() const;
    int rate_sps() const;
    int gain() const { return 1 << ((regs_[SYS0] >> 4) & 7); }
    bool continuous_read() const { return rdatac_; }
    // The result a conversion would give for an input difference in volts.
    int32_t code_for(double volts) const;

    // MOSI bytes per chip-select period (without a chip select: per command
    // with the no-operation bytes after it), oldest first.
    std::deque<std::vector<uint8_t>> frames;
    // Results the next conversions give instead of their inputs (for exact
    // arithmetic checks), oldest first.
    std::deque<int32_t> scripted;
    uint64_t conversions = 0;

private:
    void power_on_reset();
    void restart();
    void convert();
    void set_drdy(bool high);
    void command(uint8_t b);

    Scheduler &sched_;
    int owner_;
    Wiring w_;
    uint8_t regs_[NREGS];
    bool powered_ = false, in_reset_ = false, start_ = false, cs_ = false;
    bool rdatac_ = true;
    bool data_ready_ = false;  // a result waits (DRDY low)
    int32_t result_ = 0;
    std::deque<uint8_t> out_;
    enum { IDLE, WREG_COUNT, WREG_DATA, RREG_COUNT } state_ = IDLE;
    int cur_reg_ = 0, remaining_ = 0;
    Scheduler::Timer conv_{sched_, Scheduler::Timer::call<Ads1248Model, &Ads1248Model::convert>, this, owner_};
};
