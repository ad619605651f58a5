/*
 * Maps port numbers 0 to 5 to the base, interrupt and clock identifiers of UART0 to UART5, and
 * switches instrument supplies.
 */
#include "frontend/instrument_ports.h"

#include "chip/chip.h"

const uint32_t g_ui32InstrumentUARTBase[6] = {UART0_BASE, UART1_BASE, UART2_BASE,
                                              UART3_BASE, UART4_BASE, UART5_BASE};
const uint32_t g_ui32InstrumentUARTInt[6] = {INT_UART0, INT_UART1, INT_UART2, INT_UART3, INT_UART4, INT_UART5};
const uint32_t g_ui32InstrumentUARTPeriph[6] = {SYSCTL_PERIPH_UART0, SYSCTL_PERIPH_UART1, SYSCTL_PERIPH_UART2,
                                                SYSCTL_PERIPH_UART3, SYSCTL_PERIPH_UART4, SYSCTL_PERIPH_UART5};

// Switching off also cuts the shared line for the other instrument on it, even one still in use.
void instrument_supply(uint32_t port, uint8_t pin, uint32_t shared_port, uint8_t shared_pin, bool on) {
    GPIOPinWrite(port, pin, on ? 0xFF : 0);
    GPIOPinWrite(shared_port, shared_pin, on ? 0xFF : 0);
}
