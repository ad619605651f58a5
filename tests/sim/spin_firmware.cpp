// A firmware module that never touches the simulated chip: it spins in its
// own code from reset, to show that a stop signal still ends the simulator.
using Vector = void (*)(void);

extern "C" {
extern const Vector vector_table[256];
const Vector vector_table[256] = {};

int corvanel_main(void) {
    volatile unsigned n = 0;
    for (;;) n = n + 1;
}
}
