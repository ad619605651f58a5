/*
 * Runs a 24-bit ADS1248 converter on SSI3 and turns its codes into volts. Transfers are framed by
 * chip select on PH1, and the receive FIFO is drained first so that stale bytes are not taken for
 * new ones. A poll writes inputs, reference, gain and rate together, then waits for data ready
 * before each result. It returns the mean and leaves the spread in sys_data.AD24_std, which the
 * next poll overwrites. openADS1248_iso has to run before any transfer.
 */
#include "frontend/ADS1248_iso.h"

#include <math.h>

#include "chip/chip.h"
#include "chip/hw.h"
#include "console/IO.h"
#include "sampling/wait_limit.h"
#include "sampling/sysdata.h"

// Volts per count at gain 1 with the 2.048 V internal reference: the full-scale code 8388607 gives
// 2.048 V.
const float ADS1248_VOLTS_PER_COUNT = (float)(2.048 / 8388607.0);

// ADS1248 commands and registers.
enum : uint8_t {
    CMD_WREG = 0x40, CMD_NOP = 0xFF,
    REG_MUX0 = 0x00, REG_GPIOCFG = 0x0C, REG_GPIODAT = 0x0E,
    MUX1_INTERNAL_REF = 0x30,
};

static const uint32_t kBase = SSI3_BASE;

static void cs_low(void) { GPIOPinWrite(GPIO_PORTH_BASE, GPIO_PIN_1, 0); }
static void cs_high(void) { GPIOPinWrite(GPIO_PORTH_BASE, GPIO_PIN_1, 0xFF); }

// Empties the receive FIFO (8 frames deep; the bound guards a stuck flag).
static void rx_drain(void) {
    uint32_t d;
    for (int n = 0; n < 64 && SSIDataGetNonBlocking(kBase, &d); n++) {
    }
}

// Returns silently when the limit runs out, so callers go on as if the transfer had ended.
static void wait_not_busy(void) {
    for (uint32_t n = 0; n < HW_POLL_LIMIT && SSIBusy(kBase); n++) hw_idle();
}

static void put_bytes(const uint8_t *bytes, int count) {
    for (int i = 0; i < count; i++) SSIDataPut(kBase, bytes[i]);
}

// One framed register write: select, drain, queue, wait, deselect.
static void transaction(const uint8_t *bytes, int count) {
    cs_low();
    rx_drain();
    put_bytes(bytes, count);
    wait_not_busy();
    cs_high();
}

static void delay_ms(uint32_t ms) { SysCtlDelay(ms * SYSCTL_DELAY_PER_MS); }

// The order matters: supply first, then the SSI and its pins, then a 2 ms low pulse on reset,
// which puts the converter's registers back to their defaults. Settings made before this call are
// therefore lost.
void openADS1248_iso(void) {
    if (iso_flag == 1) GPIOPinWrite(GPIO_PORTK_BASE, GPIO_PIN_2, 0xFF);
    delay_ms(25);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_SSI3);
    for (uint32_t n = 0; n < HW_POLL_LIMIT && !SysCtlPeripheralReady(SYSCTL_PERIPH_SSI3); n++) hw_idle();
    GPIOPinConfigure(GPIO_PH0_SSI3CLK);
    GPIOPinConfigure(GPIO_PH2_SSI3RX);
    GPIOPinConfigure(GPIO_PH3_SSI3TX);
    GPIOPinTypeSSI(GPIO_PORTH_BASE, GPIO_PIN_0 | GPIO_PIN_2 | GPIO_PIN_3);
    cs_high();
    SSIConfigSetExpClk(kBase, SysCtlClockGet(), SSI_FRF_MOTO_MODE_1, SSI_MODE_MASTER, 1000000, 8);
    SSIEnable(kBase);
    GPIOPinWrite(GPIO_PORTN_BASE, GPIO_PIN_6, 0xFF);  // start: convert continuously
    GPIOPinWrite(GPIO_PORTN_BASE, GPIO_PIN_5, 0xFF);  // reset released
    delay_ms(25);
    GPIOPinWrite(GPIO_PORTN_BASE, GPIO_PIN_5, 0);
    delay_ms(2);
    GPIOPinWrite(GPIO_PORTN_BASE, GPIO_PIN_5, 0xFF);
    delay_ms(2);
}

// Clock, data out and chip select end as low outputs before the supply drops. The pins no longer
// belong to the SSI, so openADS1248_iso must run again before the next transfer.
void closeADS1248_iso(void) {
    GPIOPinWrite(GPIO_PORTN_BASE, GPIO_PIN_6, 0xFF);
    GPIOPinWrite(GPIO_PORTN_BASE, GPIO_PIN_5, 0xFF);
    SSIDisable(kBase);
    SysCtlPeripheralDisable(SYSCTL_PERIPH_SSI3);
    GPIOPinTypeGPIOOutput(GPIO_PORTH_BASE, GPIO_PIN_0);
    GPIOPinWrite(GPIO_PORTH_BASE, GPIO_PIN_0, 0);
    GPIOPinTypeGPIOInput(GPIO_PORTH_BASE, GPIO_PIN_2);
    GPIOPinTypeGPIOOutput(GPIO_PORTH_BASE, GPIO_PIN_3);
    GPIOPinWrite(GPIO_PORTH_BASE, GPIO_PIN_3, 0);
    cs_low();
    GPIOPinWrite(GPIO_PORTK_BASE, GPIO_PIN_2, 0);  // isolated supply off
}

// Needed after each openADS1248_iso and before a route is set: the reset pulse there returns these
// pins to their analog function, and GPIODAT writes do not drive them until this has run.
void ADS1248_gpio_init(void) {
    // GPIOCFG, GPIODIR, GPIODAT: three digital outputs, all low.
    const uint8_t cmd[] = {CMD_WREG | REG_GPIOCFG, 0x02, 0x07, 0x00, 0x00};
    transaction(cmd, sizeof cmd);
}

void ADS1248_gpio_ADG1609_mux(uint32_t chan) {
    if (chan > 3) {
        UPRINTF("Mux channels are 0 to 3 in ADS1248_iso, error in arg for ADS1248_gpio_ADG1609_mux\n");
        chan = 3;
    }
    // GPIO1:GPIO0 carry the route inverted; GPIO2 is high for routes 0 and 3.
    uint8_t dat = (uint8_t)((chan ^ 3u) & 3u);
    // Routes 0, 1, 2 and 3 give 0x07, 0x02, 0x01 and 0x04.
    if (chan == 0 || chan == 3) dat |= 0x04;
    const uint8_t cmd[] = {CMD_WREG | REG_GPIODAT, 0x00, dat};
    transaction(cmd, sizeof cmd);
}

// Writes the whole GPIODAT register, so GPIO0 and GPIO1 go low as well and a route set by
// ADS1248_gpio_ADG1609_mux is replaced.
void ADS1248_gpio2(uint32_t state) {
    const uint8_t cmd[] = {CMD_WREG | REG_GPIODAT, 0x00, (uint8_t)(state == 1 ? 0x04 : 0x00)};
    transaction(cmd, sizeof cmd);
}

// Builds the SYS0 byte from table positions: gain in bits 4 to 6, rate in bits 0 to 3. Gain 4 and
// 20 per second are both at index 2, giving 0x22.
unsigned char ADS1248_gain_sps(int gain, int sps) {
    static const int kGains[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    static const int kRates[10] = {5, 10, 20, 40, 80, 160, 320, 640, 1000, 2000};
    int gain_code = -1, rate_code = -1;
    for (int i = 0; i < 8; i++)
        if (kGains[i] == gain) gain_code = i << 4;
    for (int i = 0; i < 10; i++)
        if (kRates[i] == sps) rate_code = i;
    if (gain_code < 0) {
        UPRINTF("\n\nUnrecognized PGA gain. Setting to 1.");
        gain_code = 0;
    }
    if (rate_code < 0) {
        UPRINTF("\n\nUnrecognized data rate. Setting to 5 sps.");
        rate_code = 0;
    }
    return (unsigned char)(gain_code | rate_code);
}

// Waits for data ready (PN3 low) within the limit; false when it never came.
static bool wait_data_ready(void) {
    WaitLimit limit;
    wait_limit_start(&limit, ADS1248_DRDY_LIMIT_TICKS);
    while (GPIOPinRead(GPIO_PORTN_BASE, GPIO_PIN_3) != 0) {
        if (wait_limit_expired(&limit)) return false;
        hw_idle();
    }
    return true;
}

// Clocks out one 24-bit result, most significant byte first, as a signed count.
static int32_t read_result(void) {
    static const uint8_t kNops[3] = {CMD_NOP, CMD_NOP, CMD_NOP};
    // Leftover bytes from a register write would otherwise be read below as the start of the
    // result.
    rx_drain();
    cs_low();
    put_bytes(kNops, 3);
    wait_not_busy();
    uint32_t b[3];
    for (int i = 0; i < 3; i++) {
        SSIDataGetNonBlocking(kBase, &b[i]);
        b[i] &= 0xFF;
    }
    cs_high();
    int32_t code = (int32_t)((b[0] << 16) | (b[1] << 8) | b[2]);
    // Sign-extends bit 23: 0xFFFFFF becomes -1 and 0x800000 becomes -8388608.
    if (code & 0x800000) code -= 0x1000000;
    return code;
}

float pollADS1248_iso(unsigned char pos_chan, unsigned char neg_chan, int trials, int gain, int sps) {
    if (trials > ADS1248_ISO_MAX_TRIALS) {
        UPRINTF("MAX TRIALS is %u in ADS1248_iso, more trials (avg) than %u was requested, edit "
                "pollADS1248_iso() and recompile\n",
                (unsigned)ADS1248_ISO_MAX_TRIALS, (unsigned)ADS1248_ISO_MAX_TRIALS);
        trials = ADS1248_ISO_MAX_TRIALS;
    }
    // MUX0, VBIAS, MUX1, SYS0 in one write; it restarts the conversion.
    cs_low();
    const uint8_t sys0 = ADS1248_gain_sps(gain, sps);
    // Positive input in bits 3 to 5, negative in bits 0 to 2: inputs 2 and 3 give 0x13. A neg_chan
    // above 7 would run into the positive field.
    const uint8_t mux0 = (uint8_t)((pos_chan << 3) | neg_chan);
    rx_drain();
    const uint8_t cmd[] = {CMD_WREG | REG_MUX0, 0x03, mux0, 0x00, MUX1_INTERNAL_REF, sys0};
    put_bytes(cmd, sizeof cmd);
    wait_not_busy();
    cs_high();

    if (trials <= 0) {
        sys_data.AD24_std = 0.0f;
        return 0.0f;
    }
    // A zero gain would divide by zero below; callers pass 1 to 128.
    const int divisor = gain != 0 ? gain : 1;
    float voltage[ADS1248_ISO_MAX_TRIALS];
    // 32 bits hold the sum of 256 full-scale codes; a trial limit above that needs a wider type.
    int32_t sum = 0;
    for (int i = 0; i < trials; i++) {
        if (!wait_data_ready()) {
            UPRINTF("ADS1248_iso: no data ready within %u ms, reading is NaN\n",
                    (unsigned)(ADS1248_DRDY_LIMIT_TICKS * 10));
            sys_data.AD24_std = NAN;
            return NAN;
        }
        const int32_t code = read_result();
        voltage[i] = ADS1248_VOLTS_PER_COUNT * ((float)code / (float)divisor);
        sum += code;
    }
    const float mean = ADS1248_VOLTS_PER_COUNT * (float)((sum / trials) / divisor);
    if (trials < 2) {
        sys_data.AD24_std = 0.0f;
    } else {
        float s = 0.0f;
        for (int i = 0; i < trials; i++) {
            const float d = voltage[i] - mean;
            s += d * d;
        }
        sys_data.AD24_std = (float)sqrt((double)(s / (float)trials));
    }
    return mean;
}
