/*
 * Runs an ADS1248 on SSI1 with fixed settings: openADS1248_noniso powers it, pulses reset, stops
 * continuous read mode and sets gain 1 and the internal reference. A poll then selects an input
 * pair and fetches each result with a read command once data ready is low. Waits on data ready and
 * on the SSI busy flag are bounded, and a missed result makes the poll return NaN.
 */
#include "frontend/ADS1248_noniso.h"

#include <math.h>

#include "chip/chip.h"
#include "chip/hw.h"
#include "console/IO.h"
#include "frontend/ADS1248_iso.h"
#include "sampling/wait_limit.h"

static const uint32_t kBase = SSI1_BASE;

enum : uint8_t { CMD_WREG = 0x40, CMD_RDATA = 0x12, CMD_SDATAC = 0x16, CMD_NOP = 0xFF };

static void rx_drain(void) {
    uint32_t d;
    for (int n = 0; n < 64 && SSIDataGetNonBlocking(kBase, &d); n++) {
    }
}

static void wait_not_busy(void) {
    for (uint32_t n = 0; n < HW_POLL_LIMIT && SSIBusy(kBase); n++) hw_idle();
}

// Waits for data ready (PF5 low) within the limit; false when it never came.
static bool wait_data_ready(void) {
    WaitLimit limit;
    wait_limit_start(&limit, ADS1248_DRDY_LIMIT_TICKS);
    while (Read_ADS1248_noniso_DRDY() != 0) {
        if (wait_limit_expired(&limit)) {
            UPRINTF("ADS1248_noniso: no data ready within %u ms\n", (unsigned)(ADS1248_DRDY_LIMIT_TICKS * 10));
            return false;
        }
        hw_idle();
    }
    return true;
}

void power_ADS1248_noniso_on(void) { GPIOPinWrite(GPIO_PORTM_BASE, GPIO_PIN_4, 0xFF); }
void power_ADS1248_noniso_off(void) { GPIOPinWrite(GPIO_PORTM_BASE, GPIO_PIN_4, 0); }
void set_ADS1248_noniso_start_high(void) { GPIOPinWrite(GPIO_PORTN_BASE, GPIO_PIN_7, 0xFF); }
void set_ADS1248_noniso_start_low(void) { GPIOPinWrite(GPIO_PORTN_BASE, GPIO_PIN_7, 0); }
void set_ADS1248_noniso_RESET_high(void) { GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_6, 0xFF); }
void set_ADS1248_noniso_RESET_low(void) { GPIOPinWrite(GPIO_PORTF_BASE, GPIO_PIN_6, 0); }

// Returns the pin's mask, not 1: 0x20 while high, 0 when a result is ready.
long Read_ADS1248_noniso_DRDY(void) { return GPIOPinRead(GPIO_PORTF_BASE, GPIO_PIN_5); }

// Sends the command, a count byte of 0 for one register, the value and a NOP: register 3 with 0x00
// goes out as 0x43 0x00 0x00 0xFF. The bytes received meanwhile stay in the FIFO, so
// ADS1248GetValue_noniso has to drain it first.
void write_ADS1248_noniso_register(uint32_t reg_num, uint32_t data) {
    SSIDataPut(kBase, CMD_WREG + reg_num);
    SSIDataPut(kBase, 0x00);
    SSIDataPut(kBase, data);
    SSIDataPut(kBase, CMD_NOP);
    wait_not_busy();
}

void ADS1248ChangeChannel_noniso(unsigned char channel1, unsigned char channel2) {
    rx_drain();
    write_ADS1248_noniso_register(0, (uint32_t)((channel1 << 3) | channel2) & 0xFF);
}

long ADS1248GetValue_noniso(void) {
    rx_drain();
    if (!wait_data_ready()) return ADS1248_NONISO_NO_DATA;
    SSIDataPut(kBase, CMD_RDATA);
    SSIDataPut(kBase, CMD_NOP);
    SSIDataPut(kBase, CMD_NOP);
    SSIDataPut(kBase, CMD_NOP);
    wait_not_busy();
    uint32_t b[4];
    for (int i = 0; i < 4; i++) {
        SSIDataGetNonBlocking(kBase, &b[i]);
        b[i] &= 0xFF;
    }
    // b[0] was clocked in during the command byte.
    long result = (long)((b[1] << 16) | (b[2] << 8) | b[3]);
    // Bit 23 is the sign; subtracting gives the right value whether long has 32 or 64 bits.
    if (result & 0x800000) result -= 0x1000000;
    return result;
}

float pollADS1248_noniso(unsigned char channel1, unsigned char channel2, int trials) {
    ADS1248ChangeChannel_noniso(channel1, channel2);
    if (trials <= 0) return 0.0f;
    int32_t sum = 0;
    for (int i = 0; i < trials; i++) {
        const long value = ADS1248GetValue_noniso();
        // Checked before adding, so the no-data marker never enters the sum.
        if (value == ADS1248_NONISO_NO_DATA) return NAN;
        sum += (int32_t)value;
    }
    // The open sets gain 1, so the mean count converts to volts without a gain division.
    return ADS1248_VOLTS_PER_COUNT * (float)(sum / trials);
}

void ADS1248_noniso_set_mode_SDATAC(void) {
    SSIDataPut(kBase, CMD_SDATAC);
    wait_not_busy();
    // The outcome is ignored: after a timeout the message is printed and opening goes on.
    wait_data_ready();
}

void openADS1248_noniso(void) {
    power_ADS1248_noniso_on();
    SysCtlDelay(25 * SYSCTL_DELAY_PER_MS);
    set_ADS1248_noniso_start_high();
    set_ADS1248_noniso_RESET_high();
    SysCtlDelay(25 * SYSCTL_DELAY_PER_MS);
    set_ADS1248_noniso_RESET_low();
    SysCtlDelay(34);  // about 2 us
    set_ADS1248_noniso_RESET_high();
    SysCtlDelay(400 * SYSCTL_DELAY_PER_MS);
    ADS1248_noniso_set_mode_SDATAC();
    // These writes come after the reset pulse, which would otherwise undo them.
    write_ADS1248_noniso_register(3, 0x00);  // SYS0: gain 1, 5 per second
    write_ADS1248_noniso_register(2, 0x30);  // MUX1: internal reference on and selected
}

void closeADS1248_noniso(void) {
    set_ADS1248_noniso_RESET_high();
    set_ADS1248_noniso_start_low();
    power_ADS1248_noniso_off();
}
