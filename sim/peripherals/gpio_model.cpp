/*
 * Holds one port's registers and connects its pins to simulated devices in both directions.
 * Devices call set_input(), which updates the input levels and latches interrupt status; register
 * writes that alter the driven levels reach devices through notify() and the listeners. Edges are
 * latched as they happen, while level-sensitive status is worked out again by sense_levels()
 * whenever the inputs, the sense settings or the clock change.
 */
#include "peripherals/gpio_model.h"

#include "chip/tm4c123.h"

void GpioModel::set_input(int pin, bool high) {
    const uint8_t bit = uint8_t(1u << pin);
    // Compares with the old level, so this must come before inputs_ is updated. While the clock is
    // off the level is still stored but its edge is lost.
    if (clocked_ && bool(inputs_ & bit) != high && !(is_ & bit)) {
        // An edge: both edges count, or the one IEV names (set: rising).
        if ((ibe_ & bit) || bool(iev_ & bit) == high) ris_ |= bit;
    }
    if (high) inputs_ |= bit;
    else inputs_ &= uint8_t(~bit);
    sense_levels();
}

void GpioModel::clock_changed(bool running) {
    clocked_ = running;
    // A level that appeared while the clock was off is noticed here, once the clock is back.
    sense_levels();
}

// Level-sensitive pins hold their raw status while the level lasts.
void GpioModel::sense_levels() {
    if (!is_ || !clocked_) return;
    // With is_ = 0x03, iev_ = 0x01 and inputs_ = 0x01, pin 0 is active high and pin 1 active low,
    // so both are raised. Edge-sensitive pins keep their latched bits in the next line.
    const uint8_t high_active = uint8_t(is_ & iev_ & inputs_), low_active = uint8_t(is_ & ~iev_ & ~inputs_);
    ris_ = uint8_t((ris_ & ~is_) | high_active | low_active);
}

// The caller takes the old levels before it changes a register. Listeners run after the change and
// are skipped if the driven levels came out the same.
void GpioModel::notify(uint8_t before) {
    const uint8_t after = driven();
    if (before == after) return;
    for (auto &fn : listeners_) fn(before, after);
}

uint32_t GpioModel::read(uint32_t off) {
    if (off < 0x400) {
        // Address bits 9:2 choose the pins: offset 0x010 gives mask 0x04, pin 2 alone, and 0x3FC
        // gives all eight.
        const uint8_t mask = uint8_t(off >> 2);
        uint8_t value = uint8_t((data_ & dir_) | (inputs_ & ~dir_));
        // A pin without its digital enable reads 0 whatever its level.
        return value & mask & den_;
    }
    switch (off) {
    case GPIO_O_DIR: return dir_;
    case GPIO_O_AFSEL: return afsel_;
    case GPIO_O_DEN: return den_;
    case GPIO_O_ODR: return odr_;
    case GPIO_O_PUR: return pur_;
    case GPIO_O_PDR: return pdr_;
    case GPIO_O_SLR: return slr_;
    case GPIO_O_DR2R: return dr2r_;
    case GPIO_O_DR4R: return dr4r_;
    case GPIO_O_DR8R: return dr8r_;
    case GPIO_O_AMSEL: return amsel_;
    case GPIO_O_PCTL: return pctl_;
    case GPIO_O_LOCK: return unlocked_ ? 0 : 1;
    case GPIO_O_CR: return cr_;
    case GPIO_O_IM: return im_;
    case GPIO_O_IS: return is_;
    case GPIO_O_IBE: return ibe_;
    case GPIO_O_IEV: return iev_;
    case GPIO_O_RIS: return ris_;
    case GPIO_O_MIS: return ris_ & im_;
    default: return unmodelled();
    }
}

void GpioModel::write(uint32_t off, uint32_t v) {
    const uint8_t before = driven();
    const uint8_t value = uint8_t(v);
    if (off < 0x400) {
        const uint8_t mask = uint8_t(off >> 2);
        // Pins outside the mask keep their value, so one pin can be written without a read first.
        data_ = uint8_t((data_ & ~mask) | (value & mask));
        notify(before);
        return;
    }
    // Configuration bits of locked pins change only through the commit register.
    auto commit = [&](uint8_t &reg) { reg = uint8_t((reg & ~cr_) | (value & cr_)); };
    switch (off) {
    // With cr_ at 0x7F, writing 0xFF over 0 stores 0x7F: bit 7 keeps its old value.
    case GPIO_O_DIR: commit(dir_); break;
    case GPIO_O_AFSEL: commit(afsel_); break;
    case GPIO_O_DEN: commit(den_); break;
    case GPIO_O_ODR: odr_ = value; break;
    case GPIO_O_PUR: commit(pur_); break;
    case GPIO_O_PDR: commit(pdr_); break;
    case GPIO_O_SLR: slr_ = value; break;
    case GPIO_O_DR2R: dr2r_ = value; break;
    case GPIO_O_DR4R: dr4r_ = value; break;
    case GPIO_O_DR8R: dr8r_ = value; break;
    case GPIO_O_AMSEL: amsel_ = value; break;
    case GPIO_O_PCTL: pctl_ = v; break;
    // Any value but the key locks the commit register again.
    case GPIO_O_LOCK: unlocked_ = (v == GPIO_LOCK_KEY); break;
    case GPIO_O_CR:
        if (unlocked_) cr_ = value;
        break;
    case GPIO_O_IM: im_ = value; break;
    case GPIO_O_IS: is_ = value; sense_levels(); break;
    case GPIO_O_IBE: ibe_ = value; break;
    case GPIO_O_IEV: iev_ = value; sense_levels(); break;
    // Leaves level-sensitive bits alone, since their status has to last as long as the level does.
    case GPIO_O_ICR: ris_ &= uint8_t(~(value & ~is_)); break;
    default: unmodelled(); break;
    }
    notify(before);
}
