// The console's outside end for an interactive session: this terminal in raw
// mode (Ctrl-] quits), or a new pseudo-terminal for a terminal program. It
// paces simulated time against the wall clock and feeds typed bytes to the
// console line. A scenario run needs none of this: its output goes to stdout.
#pragma once
#include <termios.h>

#include <string>

class World;

class Terminal {
public:
    Terminal() = default;
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Opens the console (a pseudo-terminal when `pty`, with `link` made a
    // symbolic link to it unless empty) and connects it to the world's
    // console line; false with a message on stderr. With `wait`, the
    // pseudo-terminal is left for wait_for_peer.
    bool open(World &world, bool pty, const std::string &link = "", bool wait = false);
    // Lets simulated time pass, the board unpowered, until a program opens
    // the pseudo-terminal (at once on this terminal); false when the run is
    // to end first (a signal, --stop-at).
    bool wait_for_peer(World &world);
    // Restores the terminal's settings, removes the link and closes the
    // pseudo-terminal.
    void close();

private:
    void poll_input(World &world, int timeout_ms);

    int in_fd_ = -1, out_fd_ = 1, pty_slave_ = -1;
    std::string pts_, link_;
    bool stdin_console_ = false;
    termios saved_{};
    bool raw_ = false;
};
