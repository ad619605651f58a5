#include "board/signals.h"

#include <unistd.h>

#include "board/board.h"

volatile sig_atomic_t sim_stop_signal = 0;
volatile sig_atomic_t sim_in_simulator = 0;

namespace {

void on_stop(int sig) {
    sim_stop_signal = sig;
    // If the firmware does not reach the simulator within a second, it spins
    // in its own code: the timer takes it out.
    alarm(1);
}

void on_alarm(int) {
    Board *b = Board::current;
    if (!sim_stop_signal || sim_in_simulator > 0 || !b || !b->stop_jump) return;
    b->world.request_stop(Stop::Quit);
    longjmp(*b->stop_jump, 1);
}

}  // namespace

void sim_catch_stop_signals() {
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
