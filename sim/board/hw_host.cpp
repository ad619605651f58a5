// The chip layer's access primitives on the simulated board: every register
// access goes to the peripheral model of the current boot. A stop signal is
// taken at the firmware's next access.
#include "board/board.h"
#include "runtime/signals.h"

namespace {
// Marks simulator code running for the firmware (see signals.h).
struct InSimulator {
    InSimulator() : was(sim_in_simulator) {
        sim_in_simulator = 1;
        if (sim_stop_signal) Board::current->stop_for_signal();
    }
    ~InSimulator() { sim_in_simulator = was; }
    const sig_atomic_t was;
};
}  // namespace

extern "C" {
uint32_t hw_read(uint32_t addr) {
    InSimulator in;
    return Board::current->read(addr);
}
void hw_write(uint32_t addr, uint32_t value) {
    InSimulator in;
    Board::current->write(addr, value);
}
void hw_idle(void) {
    InSimulator in;
    Board::current->idle();
}
void hw_sleep(void) {
    InSimulator in;
    Board::current->sleep();
}
void hw_delay(uint32_t count) {
    InSimulator in;
    Board::current->delay(count);
}
HwPhase hw_phase(HwPhase phase) { return Board::current->set_phase(phase); }
bool hw_irq_disable(void) { return Board::current->irq_disable(); }
void hw_irq_enable(void) { Board::current->irq_enable(); }
}
