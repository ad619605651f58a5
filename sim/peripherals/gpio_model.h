// One GPIO port: direction, alternate function, digital enable, the
// address-masked data register and the commit lock (PC0-PC3, PD7, PF0). Outside
// devices read the pins it drives and drive the pins it reads. The pins keep
// their levels without the port's clock, but its interrupt logic detects
// edges only while the clock runs in the processor's mode.
#pragma once
#include <functional>
#include <vector>

#include "peripherals/peripheral.h"

class GpioModel : public Peripheral {
public:
    explicit GpioModel(uint8_t locked_pins = 0) : cr_(uint8_t(~locked_pins)) {}
    uint32_t read(uint32_t off) override;
    void write(uint32_t off, uint32_t v) override;
    // Pin interrupts: edges (or levels) of inputs as the sense registers choose.
    bool irq() const override { return (ris_ & im_) != 0; }
    void clock_changed(bool running) override;

    // Level of a pin as seen from outside: the driven level for an output,
    // the outside level for an input.
    bool level(int pin) const {
        const uint8_t bit = uint8_t(1u << pin);
        if ((dir_ & bit) && !(afsel_ & bit)) return data_ & bit;
        return inputs_ & bit;
    }
    bool is_output(int pin) const { return (dir_ >> pin) & 1u; }
    void set_input(int pin, bool high);
    // Called after any change of the levels the port drives: (old, new) pin masks.
    void on_change(std::function<void(uint8_t, uint8_t)> fn) { listeners_.push_back(std::move(fn)); }
    uint32_t pctl() const { return pctl_; }
    uint8_t afsel() const { return afsel_; }

private:
    uint8_t driven() const { return data_ & dir_ & uint8_t(~afsel_); }
    void notify(uint8_t before);
    void sense_levels();

    uint8_t data_ = 0, dir_ = 0, afsel_ = 0, den_ = 0, odr_ = 0, pur_ = 0, pdr_ = 0, amsel_ = 0;
    uint8_t dr2r_ = 0xFF, dr4r_ = 0, dr8r_ = 0, slr_ = 0, inputs_ = 0;
    uint8_t im_ = 0, is_ = 0, ibe_ = 0, iev_ = 0, ris_ = 0;
    uint8_t cr_;
    bool unlocked_ = false, clocked_ = false;
    uint32_t pctl_ = 0;
    std::vector<std::function<void(uint8_t, uint8_t)>> listeners_;
};
