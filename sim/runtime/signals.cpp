#include "runtime/signals.h"

#include <unistd.h>

volatile sig_atomic_t sim_stop_signal = 0;
volatile sig_atomic_t sim_in_simulator = 0;

namespace {

void (*leave_firmware)() = nullptr;

void on_stop(int sig) {
    sim_stop_signal = sig;
    // If the firmware does not reach the simulator within a second, it spins
    // in its own code: the timer takes it out.
    alarm(1);
}

void on_alarm(int) {
    if (sim_stop_signal && sim_in_simulator <= 0 && leave_firmware) leave_firmware();
}

}  // namespace

void sim_catch_stop_signals(void (*leave)()) {
    leave_firmware = leave;
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // No deferral: the handler leaves by longjmp, which keeps the mask.
    sa.sa_handler = on_alarm;
    sa.sa_flags = SA_NODEFER;
    sigaction(SIGALRM, &sa, nullptr);
}
