// The chip layer's access primitives on the simulated board: every register
// access goes to the peripheral model of the current boot.
#include "board.h"

extern "C" {
uint32_t hw_read(uint32_t addr) { return Board::current->read(addr); }
void hw_write(uint32_t addr, uint32_t value) { Board::current->write(addr, value); }
void hw_idle(void) { Board::current->idle(); }
void hw_delay(uint32_t count) { Board::current->delay(count); }
bool hw_irq_disable(void) { return Board::current->irq_disable(); }
void hw_irq_enable(void) { Board::current->irq_enable(); }
}
