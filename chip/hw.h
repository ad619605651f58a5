// The single register-access primitive of the chip layer, and the idle and
// interrupt-mask primitives every wait loop uses.
//
// On the chip these are volatile memory accesses and CPU instructions. On the
// simulated board they are provided by the simulator, which routes each
// access to the peripheral model mapped at that address and lets simulated
// time pass (running the interrupt handlers that became due) when the
// firmware idles or delays.
#pragma once
#include <stdint.h>

// What a wake-up is busy with. The firmware marks the phases of its work so
// that the simulated board can account awake time by phase (--stats); on the
// chip a mark is no code at all. hw_phase returns the phase it replaces, for
// marks that nest (card initialisation inside a file operation).
enum HwPhase : uint8_t {
    HW_PHASE_BOOT,             // reset to the first mark
    HW_PHASE_PUMP,             // pump-on wait of a sample
    HW_PHASE_CONVERTER_POWER,  // isolated converter powered up and out of reset
    HW_PHASE_HOUSEKEEPING,     // sensor supplies settling, on-chip ADC
    HW_PHASE_READINGS,         // electrode readings
    HW_PHASE_CARD_INIT,        // SD card identification
    HW_PHASE_FILE_APPEND,      // record appended to the data file
    HW_PHASE_CONSOLE,          // record echo, schedule, sleep messages
    HW_PHASE_CONSOLE_DRAIN,    // waiting for the console ring to empty
    HW_PHASE_HIBERNATE_WAIT,   // the pause before the console goes off
    HW_PHASE_EEPROM_STORE,     // configuration record stored
    HW_PHASE_HIBERNATE,        // hibernation requested
    HW_PHASE_COUNT
};

#if defined(CORVANEL_BOARD_ARM)

static inline uint32_t hw_read(uint32_t addr) { return *(volatile uint32_t *)addr; }
static inline void hw_write(uint32_t addr, uint32_t value) { *(volatile uint32_t *)addr = value; }

// Called by every loop that polls a register bit that changes within
// microseconds with no interrupt to tell (a serial port's busy flag, the
// EEPROM's done bit): on the chip the loop simply re-checks.
static inline void hw_idle(void) { __asm volatile("" ::: "memory"); }

// Called by every loop that waits for something an interrupt or an event
// ends: the core sleeps (WFE) until an interrupt is taken or one becomes
// pending while disabled at the NVIC (SEVONPEND); with SLEEPDEEP set, deep
// (chip/timer.cpp). In an ordinary sleep the 10 ms tick wakes it at least
// that often; a loop that sleeps re-checks its condition and its time limit
// after each wake-up.
static inline void hw_sleep(void) { __asm volatile("wfe" ::: "memory"); }

// Busy-wait of 3 * count CPU cycles.
static inline void hw_delay(uint32_t count) {
    __asm volatile("1: subs %0, #1\n\tbne 1b" : "+r"(count)::"cc");
}

// Masks interrupts (PRIMASK); returns true if they were masked already.
static inline bool hw_irq_disable(void) {
    uint32_t primask;
    __asm volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask)::"memory");
    return (primask & 1u) != 0;
}
static inline void hw_irq_enable(void) { __asm volatile("cpsie i" ::: "memory"); }

static inline HwPhase hw_phase(HwPhase phase) {
    (void)phase;
    return HW_PHASE_BOOT;
}

#else

extern "C" {
uint32_t hw_read(uint32_t addr);
void hw_write(uint32_t addr, uint32_t value);
void hw_idle(void);
void hw_sleep(void);
void hw_delay(uint32_t count);
bool hw_irq_disable(void);
void hw_irq_enable(void);
HwPhase hw_phase(HwPhase phase);
}

#endif

// Helpers for read-modify-write of a register.
static inline void hw_set(uint32_t addr, uint32_t bits) { hw_write(addr, hw_read(addr) | bits); }
static inline void hw_clear(uint32_t addr, uint32_t bits) { hw_write(addr, hw_read(addr) & ~bits); }

// Upper bound on the polls of a hardware status bit that must change within
// microseconds; reaching it means the peripheral is not answering.
enum { HW_POLL_LIMIT = 1000000 };
