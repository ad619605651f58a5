/*
 * Bus and pin operations for an ADS1248, each working on the Ads1248Port it is given, so that one
 * code path serves both converters. Writes go through ads1248_transaction; readings go through
 * ads1248_average, which alternates ads1248_wait_data_ready and ads1248_read_code. The converter
 * must be powered, reset and configured before a reading. Waits are bounded, and a missing data
 * ready comes back as false.
 */
#include "frontend/ads1248.h"

#include <math.h>

#include "base/tick.h"
#include "chip/chip.h"
#include "chip/hw.h"

const float ADS1248_VOLTS_PER_COUNT = (float)(2.048 / 8388607.0);

// Sizes the stack array in ads1248_average and keeps its sum within 32 bits: 120 * 8388608 is
// 1006632960, below 2147483647.
enum { ADS1248_MAX_TRIALS = 120 };

// A zero mask marks a line that is not wired, and the write is skipped. The 0xFF reaches only the
// pins in the mask.
void ads1248_pin_write(const BoardPin &pin, bool high) {
    if (pin.mask) GPIOPinWrite(pin.port, pin.mask, high ? 0xFF : 0);
}

void ads1248_select(const Ads1248Port &p, bool selected) { ads1248_pin_write(p.cs, !selected); }

void ads1248_rx_drain(const Ads1248Port &p) {
    uint32_t d;
    for (int n = 0; n < 64 && SSIDataGetNonBlocking(p.ssi_base, &d); n++) {
    }
}

void ads1248_wait_not_busy(const Ads1248Port &p) {
    for (uint32_t n = 0; n < HW_POLL_LIMIT && SSIBusy(p.ssi_base); n++) hw_idle();
}

void ads1248_put(const Ads1248Port &p, const uint8_t *bytes, int count) {
    for (int i = 0; i < count; i++) SSIDataPut(p.ssi_base, bytes[i]);
}

void ads1248_transaction(const Ads1248Port &p, const uint8_t *bytes, int count) {
    ads1248_select(p, true);
    ads1248_rx_drain(p);
    ads1248_put(p, bytes, count);
    // Queued bytes are still shifting out here; deselecting before the bus is idle would cut the
    // last frame short.
    ads1248_wait_not_busy(p);
    ads1248_select(p, false);
}

bool ads1248_wait_data_ready(const Ads1248Port &p) {
    const HardwareDeadline limit = HardwareDeadline::in_ticks(ADS1248_DRDY_LIMIT_TICKS);
    // The falling edge of data ready, pending at the NVIC but never taken,
    // wakes the core, deep asleep: the port is clocked in the sleeps of the
    // wait. An edge after the clear and before the sleep ends the sleep at
    // once.
    const uint32_t port = gpio_periph(p.drdy.port);
    SysCtlPeripheralSleepEnable(port);
    SysCtlPeripheralDeepSleepEnable(port);
    GPIOIntFallingEdgeEnable(p.drdy.port, p.drdy.mask);
    IntWakeArm(GPIOIntNumber(p.drdy.port));
    bool ready = true;
    // The pin's level decides, the edge only wakes the core: a result that is already waiting
    // returns at once, without a sleep.
    while (GPIOPinRead(p.drdy.port, p.drdy.mask) != 0) {
        if (limit.expired()) {
            ready = false;
            break;
        }
        limit.sleep_deep();
    }
    SysCtlPeripheralSleepDisable(port);
    SysCtlPeripheralDeepSleepDisable(port);
    return ready;
}

int32_t ads1248_read_code(const Ads1248Port &p, uint8_t cmd) {
    static const uint8_t kNops[3] = {ADS1248_CMD_NOP, ADS1248_CMD_NOP, ADS1248_CMD_NOP};
    const int frames = cmd != ADS1248_CMD_NOP ? 4 : 3;
    // Frames left by earlier writes would otherwise be taken for the result, since each byte sent
    // also queues a received one.
    ads1248_rx_drain(p);
    ads1248_select(p, true);
    if (frames == 4) ads1248_put(p, &cmd, 1);
    ads1248_put(p, kNops, 3);
    ads1248_wait_not_busy(p);
    uint32_t b[4] = {0, 0, 0, 0};
    // The read does not block; a frame that never arrived counts as 0.
    for (int i = 0; i < frames; i++) {
        SSIDataGetNonBlocking(p.ssi_base, &b[i]);
        b[i] &= 0xFF;
    }
    ads1248_select(p, false);
    // With a command, the first frame was clocked in during the command byte.
    const uint32_t *r = &b[frames - 3];
    int32_t code = (int32_t)((r[0] << 16) | (r[1] << 8) | r[2]);
    // Sign-extends the 24-bit two's complement result: 0xFFFFFF becomes 16777215 - 16777216 = -1,
    // and 0x800000 becomes -8388608.
    if (code & 0x800000) code -= 0x1000000;
    return code;
}

void ads1248_reset(const Ads1248Port &p, uint32_t pulse, uint32_t settle_ms) {
    ads1248_pin_write(p.start, true);
    ads1248_pin_write(p.reset, true);
    TimerDelayDeepMs(25);
    ads1248_pin_write(p.reset, false);
    TimerDelayDeep(pulse);
    ads1248_pin_write(p.reset, true);
    TimerDelayDeepMs(settle_ms);
}

// Needs trials of at least 1, because the sum is divided by it; both poll functions return earlier
// for less. On false, *mean and *std are left unwritten.
bool ads1248_average(const Ads1248Port &p, uint8_t read_cmd, int trials, int gain, float *mean, float *std) {
    if (trials > ADS1248_MAX_TRIALS) trials = ADS1248_MAX_TRIALS;
    // A zero gain would divide by zero below; callers pass 1 to 128.
    const int divisor = gain != 0 ? gain : 1;
    float voltage[ADS1248_MAX_TRIALS];
    int32_t sum = 0;
    for (int i = 0; i < trials; i++) {
        if (!ads1248_wait_data_ready(p)) return false;
        const int32_t code = ads1248_read_code(p, read_cmd);
        voltage[i] = ADS1248_VOLTS_PER_COUNT * ((float)code / (float)divisor);
        sum += code;
    }
    *mean = ADS1248_VOLTS_PER_COUNT * (float)((sum / trials) / divisor);
    // Both divisions of the mean are integer ones and drop the fraction: a sum of 1000 over 3
    // trials at gain 2 gives 333, then 166 counts. The single voltages keep their fractions.
    if (!std) return true;
    if (trials < 2) {
        *std = 0.0f;
        return true;
    }
    float s = 0.0f;
    for (int i = 0; i < trials; i++) {
        const float d = voltage[i] - *mean;
        s += d * d;
    }
    *std = (float)sqrt((double)(s / (float)trials));
    return true;
}
