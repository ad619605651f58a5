// SIGINT, SIGTERM and SIGHUP end the simulator cleanly at any moment: the
// handler only raises a flag, which the simulator reads at every register
// access, wait point and event step, and then leaves the firmware through
// the board's stop point. Firmware that spins without touching the simulated
// chip at all is left the same way from a second timer signal.
#pragma once
#include <csignal>

extern volatile sig_atomic_t sim_stop_signal;  // the signal that asked to stop, 0 for none
// Above zero while simulator code runs for the firmware (a nested call, from
// an interrupt handler the simulator runs, puts back what it found).
extern volatile sig_atomic_t sim_in_simulator;

// leave: called from the second timer signal while the firmware spins in its
// own code; it leaves the firmware (the board's stop point) or returns when
// there is none.
void sim_catch_stop_signals(void (*leave)());
