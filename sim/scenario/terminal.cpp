#include "scenario/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/cli.h"
#include "runtime/pty_link.h"
#include "runtime/signals.h"
#include "board/world.h"

namespace {

constexpr uint8_t kQuitKey = 0x1D;  // Ctrl-]

// The terminal settings to restore when the program leaves by exit().
termios g_exit_tty;
bool g_exit_tty_raw = false;
void restore_at_exit() {
    if (g_exit_tty_raw) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_exit_tty);
}

}  // namespace

Terminal::~Terminal() { close(); }

bool Terminal::open(World &world, bool pty, const std::string &link, bool wait) {
    if (pty) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) || unlockpt(master)) {
            sim_message(std::string("pseudo-terminal: ") + std::strerror(errno));
            if (master >= 0) ::close(master);
            return false;
        }
        const char *name = ptsname(master);
        std::string why;
        if (!link.empty() && !pty_link_make(name, link, &why)) {
            sim_message("--pty: " + why);
            ::close(master);
            return false;
        }
        pts_ = name;
        link_ = link;
        pty_slave_ = ::open(name, O_RDWR | O_NOCTTY);  // kept open so the master never sees a hang-up
        termios t;
        if (pty_slave_ >= 0 && tcgetattr(pty_slave_, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(pty_slave_, TCSANOW, &t);
        }
        // Once opened and closed, the master sees a hang-up until another
        // program opens the terminal: how wait_for_peer knows it came.
        if (wait && pty_slave_ >= 0) {
            ::close(pty_slave_);
            pty_slave_ = -1;
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        in_fd_ = out_fd_ = master;
        if (link_.empty()) std::printf("corvanel-sim: console on %s\n", name);
        else std::printf("corvanel-sim: console on %s (%s)\n", name, printable(link_).c_str());
        std::fflush(stdout);
    } else {
        in_fd_ = STDIN_FILENO;
        out_fd_ = STDOUT_FILENO;
        stdin_console_ = true;
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios raw = saved_;
            cfmakeraw(&raw);  // the firmware sends its own CR LF
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
            raw_ = true;
            g_exit_tty = saved_;
            g_exit_tty_raw = true;
            std::atexit(restore_at_exit);
            std::fprintf(stderr, "corvanel-sim: console on this terminal; Ctrl-] quits\r\n");
        }
    }
    const int out = out_fd_;
    world.console.sink = [out](uint8_t b) {
        if (write(out, &b, 1) < 0) { /* a terminal that is not reading loses output */ }
    };
    world.poll_input = [this, &world](int timeout_ms) { poll_input(world, timeout_ms); };
    return true;
}

bool Terminal::wait_for_peer(World &world) {
    if (pts_.empty() || pty_slave_ >= 0) return true;
    std::printf("corvanel-sim: the board stays off until a terminal opens %s\n",
                printable(link_.empty() ? pts_ : link_).c_str());
    std::fflush(stdout);
    world.log("waiting for a terminal");
    for (;;) {
        pollfd p{in_fd_, 0, 0};
        if (poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP)) break;
        world.advance_to(world.sched.now() + 50 * kMs);
        if (world.stop != Stop::None) return false;
    }
    pty_slave_ = ::open(pts_.c_str(), O_RDWR | O_NOCTTY);
    // A terminal program sets its line up (and may discard what arrived)
    // just after it opens the device: the board powers up a moment later.
    world.advance_to(world.sched.now() + SimTime(0.3 * world.speed * 1e9));
    return world.stop == Stop::None;
}

void Terminal::poll_input(World &world, int timeout_ms) {
    if (sim_stop_signal) {
        world.request_stop(Stop::Quit);
        return;
    }
    pollfd p{in_fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    uint8_t buf[256];
    const ssize_t n = read(in_fd_, buf, sizeof buf);
    if (n <= 0) {  // end of piped input: keep running until a signal
        usleep(useconds_t(timeout_ms) * 1000);
        return;
    }
    std::string bytes;
    for (ssize_t i = 0; i < n; i++) {
        if (stdin_console_ && buf[i] == kQuitKey) {
            world.request_stop(Stop::Quit);
            return;
        }
        bytes.push_back(char(buf[i]));
    }
    world.catch_up();
    world.console.send(bytes);
}

void Terminal::close() {
    if (raw_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    raw_ = false;
    g_exit_tty_raw = false;
    if (!link_.empty()) pty_link_remove(pts_, link_);
    link_.clear();
    if (pty_slave_ >= 0) ::close(pty_slave_);
    pty_slave_ = -1;
}
