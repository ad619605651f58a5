// UART: 8-N-1 framing, FIFOs, interrupt sources.
#include "chip/chip.h"
#include "chip/hw.h"

void UARTDisable(uint32_t base) {
    // Let the current character finish; a UART that stays busy is disabled anyway.
    for (uint32_t n = 0; n < HW_POLL_LIMIT && (hw_read(base + UART_O_FR) & UART_FR_BUSY); n++) hw_idle();
    hw_clear(base + UART_O_LCRH, UART_LCRH_FEN);
    hw_clear(base + UART_O_CTL, UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE);
}

void UARTEnable(uint32_t base) {
    hw_set(base + UART_O_LCRH, UART_LCRH_FEN);
    hw_set(base + UART_O_CTL, UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE);
}

void UARTConfigSetExpClk(uint32_t base, uint32_t clk, uint32_t baud, uint32_t config) {
    UARTDisable(base);
    // Divisor in 1/64 units, rounded: clk / (16 * baud) * 64.
    const uint32_t div = (((clk * 8) / baud) + 1) / 2;
    hw_write(base + UART_O_IBRD, div / 64);
    hw_write(base + UART_O_FBRD, div % 64);
    hw_write(base + UART_O_LCRH, config);
    UARTEnable(base);
}

void UARTFIFOLevelSet(uint32_t base, uint32_t tx, uint32_t rx) { hw_write(base + UART_O_IFLS, tx | rx); }
void UARTIntEnable(uint32_t base, uint32_t flags) { hw_set(base + UART_O_IM, flags); }
void UARTIntDisable(uint32_t base, uint32_t flags) { hw_clear(base + UART_O_IM, flags); }
uint32_t UARTIntStatus(uint32_t base, bool masked) {
    return hw_read(base + (masked ? UART_O_MIS : UART_O_RIS));
}
void UARTIntClear(uint32_t base, uint32_t flags) { hw_write(base + UART_O_ICR, flags); }
bool UARTCharsAvail(uint32_t base) { return !(hw_read(base + UART_O_FR) & UART_FR_RXFE); }
bool UARTSpaceAvail(uint32_t base) { return !(hw_read(base + UART_O_FR) & UART_FR_TXFF); }
bool UARTBusy(uint32_t base) { return (hw_read(base + UART_O_FR) & UART_FR_BUSY) != 0; }

int32_t UARTCharGetNonBlocking(uint32_t base) {
    if (!UARTCharsAvail(base)) return -1;
    return (int32_t)(hw_read(base + UART_O_DR) & 0xFF);
}

bool UARTCharPutNonBlocking(uint32_t base, unsigned char c) {
    if (!UARTSpaceAvail(base)) return false;
    hw_write(base + UART_O_DR, c);
    return true;
}

void UARTCharPut(uint32_t base, unsigned char c) {
    // The FIFO drains at the line rate; a disabled UART never does, and the
    // character is then dropped instead of hanging the caller.
    for (uint32_t n = 0; n < HW_POLL_LIMIT; n++) {
        if (UARTCharPutNonBlocking(base, c)) return;
        hw_idle();
    }
}

void UARTClockSourceSet(uint32_t base, uint32_t source) { hw_write(base + UART_O_CC, source); }
