// The vector table: 155 entries, placed at address 0 of the image. The
// simulated board delivers its interrupts through the same table.
#include <stdint.h>

#include "chip/hw.h"
#include "chip/tm4c123.h"
#include "console/uartstdio.h"
#include "frontend/instrument_port.h"
#include "base/tick.h"

extern "C" {
void ResetISR(void);
void NmiSR(void);
void FaultISR(void);
void IntDefaultHandler(void);
}

// Unexpected exceptions stop here, where a debugger can see them.
static void halt(void) {
    for (;;) hw_idle();
}
extern "C" void NmiSR(void) { halt(); }
extern "C" void FaultISR(void) { halt(); }
extern "C" void IntDefaultHandler(void) { halt(); }

typedef void (*vector_t)(void);

// Entries 1..154: index 1 is the reset entry, 2..15 the core exceptions,
// 16 on the chip's interrupts. A UART that an instrument port is wired to
// runs that port's handler (U(n): UART n).
#define D IntDefaultHandler
#define U(n) instrument_uart_isr<n>
#define VECTOR_ENTRIES                                                                          \
    RESET_ENTRY, NmiSR, FaultISR, D, D, D, 0, 0, 0, 0, D, D, 0, D, SysTickHandler,              \
    D, D, D, D, D, UARTStdioIntHandler, D, D, D, D, D, D, D, D, D, D,               /* 16-31 */ \
    D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,                                 /* 32-47 */ \
    D, U(2), D, D, D, D, D, D, D, D, D, D, D, D, D, D,                              /* 48-63 */ \
    D, D, D, D, D, D, D, D, D, D, D, U(3), U(4), U(5), D, D,                        /* 64-79 */ \
    D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,                                 /* 80-95 */ \
    D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,                                 /* 96-111 */ \
    D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,                                 /* 112-127 */ \
    D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,                                 /* 128-143 */ \
    D, D, D, D, D, D, D, D, D, D, D                                                   /* 144-154 */

#if defined(CORVANEL_BOARD_ARM)
// Index 0 is the initial stack pointer, a data address.
extern "C" uint32_t _stack_top;
#define RESET_ENTRY ResetISR
struct VectorTable {
    uint32_t *stack_top;
    vector_t entries[NUM_VECTORS - 1];
};
extern "C" __attribute__((section(".isr_vector"), used)) const VectorTable vector_table = {&_stack_top, {VECTOR_ENTRIES}};
static_assert(sizeof(VectorTable) == NUM_VECTORS * 4, "155 vectors");
#else
// The simulated board has no reset entry or stack pointer in its table.
#define RESET_ENTRY nullptr
extern "C" vector_t const vector_table[NUM_VECTORS] = {nullptr, VECTOR_ENTRIES};
#endif
