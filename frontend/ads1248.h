// One driver for the board's two ADS1248 24-bit converters. Each converter is
// described by its bus and pins; the isolated and non-isolated entry points
// (ADS1248_iso.h, ADS1248_noniso.h) are thin wrappers over these operations.
#pragma once
#include <stdint.h>

#include "chip/board_pins.h"

// Volts per count at gain 1: 2.048 / 8388607, in single precision.
extern const float ADS1248_VOLTS_PER_COUNT;

enum {
    // Longest wait for one data-ready, in 10 ms ticks: five periods at the
    // slowest rate (5 per second) plus the filter settling.
    ADS1248_DRDY_LIMIT_TICKS = 100,
};

// What a converter request met, as flags; CONVERTER_OK (none) is a clean
// reading. The drivers return them and print nothing: the caller reports.
enum ConverterStatus : uint8_t {
    CONVERTER_OK = 0,
    CONVERTER_NO_DATA = 0x01,         // data ready never came: value and deviation are NaN
    CONVERTER_TRIALS_CLIPPED = 0x02,  // more trials asked than the driver averages: its maximum taken
    CONVERTER_GAIN_UNKNOWN = 0x04,    // not a gain of the converter: gain 1 used
    CONVERTER_RATE_UNKNOWN = 0x08,    // not a data rate of the converter: 5 per second used
};

// One averaged reading: the mean in volts, the population deviation of its
// conversions (0 for fewer than two, and where the driver computes none), and
// the ConverterStatus flags it met.
struct ConverterReading {
    float value;
    float deviation;
    uint8_t status;
};

struct Ads1248Port {
    uint32_t ssi_base;
    uint32_t ssi_periph;
    BoardPin cs;      // software chip select, active low; not wired ({0, 0}) when the SSI frame select drives it
    BoardPin drdy;    // data ready, active low
    BoardPin supply;  // power switch, active high
    BoardPin start;   // START: high converts continuously
    BoardPin reset;   // RESET, active low
};

// ADS1248 commands and registers.
enum : uint8_t {
    ADS1248_CMD_WREG = 0x40, ADS1248_CMD_RDATA = 0x12, ADS1248_CMD_SDATAC = 0x16, ADS1248_CMD_NOP = 0xFF,
    ADS1248_REG_MUX0 = 0x00, ADS1248_REG_MUX1 = 0x02, ADS1248_REG_SYS0 = 0x03,
    ADS1248_REG_GPIOCFG = 0x0C, ADS1248_REG_GPIODAT = 0x0E,
    ADS1248_MUX1_INTERNAL_REF = 0x30,
};

void ads1248_pin_write(const BoardPin &pin, bool high);
void ads1248_select(const Ads1248Port &p, bool selected);
// Empties the receive FIFO (8 frames deep; the bound guards a stuck flag).
void ads1248_rx_drain(const Ads1248Port &p);
// Waits (bounded) until the SSI has shifted out everything queued.
void ads1248_wait_not_busy(const Ads1248Port &p);
void ads1248_put(const Ads1248Port &p, const uint8_t *bytes, int count);
// One framed write: select, drain, queue, wait, deselect.
void ads1248_transaction(const Ads1248Port &p, const uint8_t *bytes, int count);
// Waits for data ready within ADS1248_DRDY_LIMIT_TICKS; false when it never came.
bool ads1248_wait_data_ready(const Ads1248Port &p);
// Clocks out one 24-bit result as a signed count, after the command `cmd`
// when it is not NOP (RDATA in stop-continuous mode).
int32_t ads1248_read_code(const Ads1248Port &p, uint8_t cmd);
// Reset pulse sequence: START high, RESET released, pulsed low for `pulse`
// delay counts, released, then `settle_ms`.
void ads1248_reset(const Ads1248Port &p, uint32_t pulse, uint32_t settle_ms);
// Mean of `trials` results of an open converter in volts, the counts summed
// and divided by `trials` then by `gain`; with `std` the population
// deviation of the single readings. False when a data ready never came.
bool ads1248_average(const Ads1248Port &p, uint8_t read_cmd, int trials, int gain, float *mean, float *std);
