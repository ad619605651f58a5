// Synchronous serial interface, master mode.
#include "chip/chip.h"
#include "chip/hw.h"

SsiDivisors SSIBitRateDivisors(uint32_t clk, uint32_t bitrate) {
    // Bit rate = clk / (CPSDVSR * (1 + SCR)), CPSDVSR even 2..254, SCR
    // 0..255. The requested rate is a maximum (a card in identification
    // accepts no more than 400 kHz): the smallest total divisor that keeps
    // the rate at or below it, the smallest prescaler among equals. A rate
    // below the slowest the divisors allow gets the slowest.
    const uint32_t wanted = bitrate ? uint32_t((uint64_t(clk) + bitrate - 1) / bitrate) : UINT32_MAX;
    SsiDivisors best = {254, 255};
    uint32_t best_total = 254u * 256u;
    for (uint32_t prescale = 2; prescale <= 254; prescale += 2) {
        uint32_t steps = wanted / prescale + (wanted % prescale != 0);  // 1 + SCR
        if (steps == 0) steps = 1;
        if (steps > 256) continue;
        if (prescale * steps < best_total) {
            best_total = prescale * steps;
            best = {prescale, steps - 1};
        }
    }
    return best;
}

void SSIConfigSetExpClk(uint32_t base, uint32_t clk, uint32_t protocol, uint32_t mode, uint32_t bitrate,
                        uint32_t width) {
    (void)mode;  // master only
    hw_write(base + SSI_O_CR1, 0);
    const SsiDivisors d = SSIBitRateDivisors(clk, bitrate);
    hw_write(base + SSI_O_CPSR, d.prescale);
    hw_write(base + SSI_O_CR0, (d.scr << SSI_CR0_SCR_S) | (protocol & (SSI_CR0_SPO | SSI_CR0_SPH)) |
                                   ((width - 1) & 0xF));
}

void SSIEnable(uint32_t base) { hw_set(base + SSI_O_CR1, SSI_CR1_SSE); }
void SSIDisable(uint32_t base) { hw_clear(base + SSI_O_CR1, SSI_CR1_SSE); }

int32_t SSIDataPutNonBlocking(uint32_t base, uint32_t data) {
    if (!(hw_read(base + SSI_O_SR) & SSI_SR_TNF)) return 0;
    hw_write(base + SSI_O_DR, data);
    return 1;
}

void SSIDataPut(uint32_t base, uint32_t data) {
    for (uint32_t n = 0; n < HW_POLL_LIMIT; n++) {
        if (SSIDataPutNonBlocking(base, data)) return;
        hw_idle();
    }
}

int32_t SSIDataGetNonBlocking(uint32_t base, uint32_t *data) {
    if (!(hw_read(base + SSI_O_SR) & SSI_SR_RNE)) {
        *data = 0;
        return 0;
    }
    *data = hw_read(base + SSI_O_DR);
    return 1;
}

void SSIDataGet(uint32_t base, uint32_t *data) {
    // A frame arrives one frame time after it was sent; an SSI that is not
    // clocking yields 0 after the bound instead of hanging.
    for (uint32_t n = 0; n < HW_POLL_LIMIT; n++) {
        if (SSIDataGetNonBlocking(base, data)) return;
        hw_idle();
    }
    *data = 0;
}

bool SSIBusy(uint32_t base) { return (hw_read(base + SSI_O_SR) & SSI_SR_BSY) != 0; }
