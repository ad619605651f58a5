/*
 * Runs the non-isolated converter on SSI1, whose setup must be done before anything here is
 * called. openADS1248_noniso powers and resets the converter, ends its continuous read mode and
 * sets gain, rate and reference. From then on each result has to be requested with RDATA, by
 * pollADS1248_noniso for an average or ADS1248GetValue_noniso for one raw count.
 */
#include "frontend/ads1248_noniso.h"

#include <math.h>

#include "chip/chip.h"
#include "frontend/ads1248.h"

// SSI1 with its hardware frame select (configured at start-up).
static_assert(BOARD_NONISO_SSI == 1, "the non-isolated converter's SSI");
// The {0, 0} chip select turns ads1248_select into a no-op, leaving the framing to the SSI.
static const Ads1248Port kNoniso = {
    SSI1_BASE, SYSCTL_PERIPH_SSI1, {0, 0}, BOARD_NONISO_DRDY, BOARD_NONISO_SUPPLY, BOARD_NONISO_START, BOARD_NONISO_RESET,
};

void power_ADS1248_noniso_on(void) { ads1248_pin_write(kNoniso.supply, true); }
void power_ADS1248_noniso_off(void) { ads1248_pin_write(kNoniso.supply, false); }

// Writes one register, as the 0x00 count byte says. reg_num must be 0 to 15, since it is added to
// the opcode: SYS0 gives 0x43.
void write_ADS1248_noniso_register(uint32_t reg_num, uint32_t data) {
    const uint8_t cmd[] = {(uint8_t)(ADS1248_CMD_WREG + reg_num), 0x00, (uint8_t)data, ADS1248_CMD_NOP};
    ads1248_transaction(kNoniso, cmd, sizeof cmd);
}

void ADS1248ChangeChannel_noniso(unsigned char channel1, unsigned char channel2) {
    write_ADS1248_noniso_register(ADS1248_REG_MUX0, (uint32_t)((channel1 << 3) | channel2) & 0xFF);
}

long ADS1248GetValue_noniso(void) {
    if (!ads1248_wait_data_ready(kNoniso)) return ADS1248_NONISO_NO_DATA;
    return ads1248_read_code(kNoniso, ADS1248_CMD_RDATA);
}

ConverterReading pollADS1248_noniso(unsigned char channel1, unsigned char channel2, int trials) {
    ConverterReading r = {0.0f, 0.0f, CONVERTER_OK};
    ADS1248ChangeChannel_noniso(channel1, channel2);
    if (trials <= 0) return r;
    // Gain 1 matches the SYS0 value written at open. The null pointer skips the deviation, which
    // stays 0 even when the value is NaN.
    if (!ads1248_average(kNoniso, ADS1248_CMD_RDATA, trials, 1, &r.value, nullptr)) {
        r.value = NAN;
        r.status = CONVERTER_NO_DATA;
    }
    return r;
}

ConverterStatus ADS1248_noniso_set_mode_SDATAC(void) {
    const uint8_t cmd = ADS1248_CMD_SDATAC;
    ads1248_transaction(kNoniso, &cmd, 1);
    return ads1248_wait_data_ready(kNoniso) ? CONVERTER_OK : CONVERTER_NO_DATA;
}

ConverterStatus openADS1248_noniso(void) {
    power_ADS1248_noniso_on();
    TimerDelayDeepMs(25);
    ads1248_reset(kNoniso, 34, 400);  // a pulse of about 2 us
    // The status is kept rather than acted on, so both registers below are written even when no
    // data ready came.
    const ConverterStatus status = ADS1248_noniso_set_mode_SDATAC();
    write_ADS1248_noniso_register(ADS1248_REG_SYS0, 0x00);  // gain 1, 5 per second
    write_ADS1248_noniso_register(ADS1248_REG_MUX1, ADS1248_MUX1_INTERNAL_REF);
    return status;
}

void closeADS1248_noniso(void) {
    ads1248_pin_write(kNoniso.reset, true);
    // START low ends continuous conversion before the power goes.
    ads1248_pin_write(kNoniso.start, false);
    power_ADS1248_noniso_off();
}
