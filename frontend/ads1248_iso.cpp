/*
 * Runs the isolated converter on SSI3 and, through the converter's own GPIO pins, the electrode
 * multiplexer. openADS1248_iso powers the converter, sets up the bus and resets it; after that
 * ADS1248_gpio_init makes the GPIO pins outputs, ADS1248_gpio_ADG1609_mux picks a route, and
 * pollADS1248_iso sets the input pair, gain and rate and averages. The reset in each open returns
 * the registers to their defaults, so the GPIO setup has to be repeated after it. closeADS1248_iso
 * takes the bus lines away from the SSI and cuts the supply.
 */
#include "frontend/ads1248_iso.h"

#include <math.h>

#include "chip/chip.h"

// Only the value 1 switches the supply on; closing switches it off whatever the flag says.
unsigned int iso_flag = 1;

static_assert(BOARD_ISO_SSI == 3, "the isolated converter's SSI");
static const Ads1248Port kIso = {
    SSI3_BASE, SYSCTL_PERIPH_SSI3, BOARD_ISO_CS, BOARD_ISO_DRDY, BOARD_ISO_SUPPLY, BOARD_ISO_START, BOARD_ISO_RESET,
};
// The SPI lines, which have their SSI function only while the converter is open.
static constexpr BoardPin kSpiLines = BOARD_ISO_SPI_CLK.pin | BOARD_ISO_SPI_RX.pin | BOARD_ISO_SPI_TX.pin;
static_assert(board_same_port(BOARD_ISO_SPI_CLK.pin, BOARD_ISO_SPI_RX.pin) &&
                  board_same_port(BOARD_ISO_SPI_CLK.pin, BOARD_ISO_SPI_TX.pin),
              "one port");

void openADS1248_iso(void) {
    if (iso_flag == 1) ads1248_pin_write(kIso.supply, true);
    TimerDelayDeepMs(25);
    SysCtlPeripheralEnable(kIso.ssi_periph);
    // The SSI registers must not be touched until the newly clocked peripheral reports ready.
    SysCtlPeripheralReadyWait(kIso.ssi_periph);
    GPIOPinConfigure(BOARD_ISO_SPI_CLK.function);
    GPIOPinConfigure(BOARD_ISO_SPI_RX.function);
    GPIOPinConfigure(BOARD_ISO_SPI_TX.function);
    GPIOPinTypeSSI(kSpiLines.port, kSpiLines.mask);
    ads1248_select(kIso, false);
    // Mode 1: the clock idles low and data is sampled on its falling edge, at 1 MHz in 8-bit
    // frames.
    SSIConfigSetExpClk(kIso.ssi_base, SysCtlClockGet(), SSI_FRF_MOTO_MODE_1, SSI_MODE_MASTER, 1000000, 8);
    SSIEnable(kIso.ssi_base);
    ads1248_reset(kIso, 2 * SYSCTL_DELAY_PER_MS, 2);
}

void closeADS1248_iso(void) {
    ads1248_pin_write(kIso.start, true);
    ads1248_pin_write(kIso.reset, true);
    // The SSI is stopped before its pins become plain GPIO, so no frame is cut off by the change
    // of pin function.
    SSIDisable(kIso.ssi_base);
    SysCtlPeripheralDisable(kIso.ssi_periph);
    GPIOPinTypeGPIOOutput(BOARD_ISO_SPI_CLK.pin.port, BOARD_ISO_SPI_CLK.pin.mask);
    GPIOPinWrite(BOARD_ISO_SPI_CLK.pin.port, BOARD_ISO_SPI_CLK.pin.mask, 0);
    GPIOPinTypeGPIOInput(BOARD_ISO_SPI_RX.pin.port, BOARD_ISO_SPI_RX.pin.mask);
    GPIOPinTypeGPIOOutput(BOARD_ISO_SPI_TX.pin.port, BOARD_ISO_SPI_TX.pin.mask);
    GPIOPinWrite(BOARD_ISO_SPI_TX.pin.port, BOARD_ISO_SPI_TX.pin.mask, 0);
    // Starts no transfer: selecting is just the way to leave the active-low line low.
    ads1248_select(kIso, true);
    ads1248_pin_write(kIso.supply, false);
}

void ADS1248_gpio_init(void) {
    // GPIOCFG, GPIODIR, GPIODAT: three digital outputs, all low.
    const uint8_t cmd[] = {ADS1248_CMD_WREG | ADS1248_REG_GPIOCFG, 0x02, 0x07, 0x00, 0x00};
    ads1248_transaction(kIso, cmd, sizeof cmd);
}

// The data byte for routes 0, 1, 2 and 3 is 0x07, 0x02, 0x01 and 0x04. A route of 7 is sent as
// route 3 and returns false.
bool ADS1248_gpio_ADG1609_mux(uint32_t chan) {
    const bool known = chan <= 3;
    if (!known) chan = 3;
    // GPIO1:GPIO0 carry the route inverted; GPIO2 is high for routes 0 and 3.
    uint8_t dat = (uint8_t)((chan ^ 3u) & 3u);
    if (chan == 0 || chan == 3) dat |= 0x04;
    const uint8_t cmd[] = {ADS1248_CMD_WREG | ADS1248_REG_GPIODAT, 0x00, dat};
    ads1248_transaction(kIso, cmd, sizeof cmd);
    return known;
}

// Writes the whole GPIODAT register, so GPIO0 and GPIO1 go low too and the multiplexer route has
// to be selected again afterwards.
void ADS1248_gpio2(uint32_t state) {
    const uint8_t cmd[] = {ADS1248_CMD_WREG | ADS1248_REG_GPIODAT, 0x00, (uint8_t)(state == 1 ? 0x04 : 0x00)};
    ads1248_transaction(kIso, cmd, sizeof cmd);
}

// The gain's table index goes into the high nibble and the rate's into the low one: gain 8 at 20
// per second is 0x30 | 0x02 = 0x32. Flags are ORed in, so *status must be initialised.
unsigned char ADS1248_gain_sps(int gain, int sps, uint8_t *status) {
    static const int kGains[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    static const int kRates[10] = {5, 10, 20, 40, 80, 160, 320, 640, 1000, 2000};
    int gain_code = -1, rate_code = -1;
    for (int i = 0; i < 8; i++)
        if (kGains[i] == gain) gain_code = i << 4;
    for (int i = 0; i < 10; i++)
        if (kRates[i] == sps) rate_code = i;
    if (gain_code < 0) {
        *status |= CONVERTER_GAIN_UNKNOWN;
        gain_code = 0;
    }
    if (rate_code < 0) {
        *status |= CONVERTER_RATE_UNKNOWN;
        rate_code = 0;
    }
    return (unsigned char)(gain_code | rate_code);
}

ConverterReading pollADS1248_iso(unsigned char pos_chan, unsigned char neg_chan, int trials, int gain, int sps) {
    ConverterReading r = {0.0f, 0.0f, CONVERTER_OK};
    if (trials > ADS1248_ISO_MAX_TRIALS) {
        r.status |= CONVERTER_TRIALS_CLIPPED;
        trials = ADS1248_ISO_MAX_TRIALS;
    }
    // MUX0, VBIAS, MUX1, SYS0 in one write; it restarts the conversion.
    const uint8_t sys0 = ADS1248_gain_sps(gain, sps, &r.status);
    // The positive input sits above the three bits of the negative one: inputs 1 and 6 give 0x0E.
    // A negative input above 7 would spill into the positive field.
    const uint8_t mux0 = (uint8_t)((pos_chan << 3) | neg_chan);
    const uint8_t cmd[] = {ADS1248_CMD_WREG | ADS1248_REG_MUX0, 0x03, mux0, 0x00, ADS1248_MUX1_INTERNAL_REF, sys0};
    ads1248_transaction(kIso, cmd, sizeof cmd);

    // The registers are already written here, so a call with no trials still switches the inputs.
    if (trials <= 0) return r;
    // NOP as the command means the result is clocked out directly: this converter is left in the
    // continuous read mode it has after reset.
    if (!ads1248_average(kIso, ADS1248_CMD_NOP, trials, gain, &r.value, &r.deviation)) {
        r.value = NAN;
        r.deviation = NAN;
        r.status |= CONVERTER_NO_DATA;
    }
    return r;
}
