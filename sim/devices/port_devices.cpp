// Instrument ports on pseudo-terminals: `--port NAME=pty:PATH` puts the CTD,
// optode, AUX1 or AUX2 port on a new pseudo-terminal instead of its model,
// with PATH a symbolic link to it, so that a terminal program, a test or a
// real instrument's software can be the instrument. Bytes cross at the
// UART's line rate, and only while the port's supply switches are on, as
// the models hear and speak only while powered.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "runtime/cli.h"
#include "board/device_group.h"
#include "devices/port_devices.h"
#include "runtime/pty_link.h"
#include "board/world.h"
#include "chip/board_pins.h"

// The ports as the board wires them (chip/board_pins.h).
static constexpr InstrumentPort port_of(const char *name, BoardSerialPort w) {
    return {name, w.uart, board_pin_port(w.supply), board_pin_number(w.supply), board_pin_port(w.shared_supply),
            board_pin_number(w.shared_supply)};
}
const InstrumentPort kInstrumentPorts[4] = {
    port_of("ctd", BOARD_CTD_PORT),
    port_of("optode", BOARD_OPTODE_PORT),
    port_of("aux1", BOARD_AUX1_PORT),
    port_of("aux2", BOARD_AUX2_PORT),
};

int instrument_port_find(const std::string &name) {
    for (int i = 0; i < 4; i++)
        if (name == kInstrumentPorts[i].name) return i;
    return -1;
}

namespace {

constexpr uint32_t kDefaultBaud = 9600;

uint32_t termios_baud(speed_t s) {
    static const struct {
        speed_t code;
        uint32_t baud;
    } kSpeeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
                   {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
                   {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto &e : kSpeeds)
        if (e.code == s) return e.baud;
    return 0;
}

}  // namespace

// One instrument port on a pseudo-terminal. It outlives the boards: each
// boot wires it to the new board's UART.
class PtyPort {
public:
    PtyPort(int port, std::string link) : spec_(kInstrumentPorts[port]), link_(std::move(link)) {}
    ~PtyPort() {
        if (!link_made_.empty()) pty_link_remove(pts_, link_made_);
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }

    bool open_pty(std::string *error) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) || unlockpt(master_)) {
            *error = std::string("pseudo-terminal for ") + spec_.name + ": " + std::strerror(errno);
            return false;
        }
        pts_ = ptsname(master_);
        // Kept open so that the master never sees a hang-up when the peer closes.
        slave_ = open(pts_.c_str(), O_RDWR | O_NOCTTY);
        termios t;
        if (slave_ >= 0 && tcgetattr(slave_, &t) == 0) {
            cfmakeraw(&t);
            cfsetispeed(&t, B9600);
            cfsetospeed(&t, B9600);
            tcsetattr(slave_, TCSANOW, &t);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        std::string why;
        if (!pty_link_make(pts_, link_, &why)) {
            *error = "--port " + std::string(spec_.name) + ": " + why;
            return false;
        }
        link_made_ = link_;
        sim_message(std::string(spec_.name) + " port on " + pts_ + " (" + link_ + ")");
        return true;
    }

    void attach(World &w, Board &b) {
        owner_ = w.sched.new_owner();
        world_ = &w;
        board_ = &b;
        to_board_.clear();
        sending_ = false;
        UartModel *uart = &b.uart(spec_.uart);
        uart->on_transmit = [this](uint8_t byte) {
            if (!powered()) return;
            if (mismatched()) byte ^= 0xA5;
            if (write(master_, &byte, 1) < 0) { /* a peer that is not reading loses output */ }
        };
        w.sched.after(0, [this] { poll(); }, owner_);
    }

    // The board is gone: its events go, and what was on its way is lost.
    void detach() {
        if (owner_) world_->sched.cancel_owner(owner_);
        owner_ = 0;
        board_ = nullptr;
        to_board_.clear();
        sending_ = false;
    }

private:
    bool alive() const { return board_ != nullptr; }
    bool powered() const {
        return alive() && board_->gpio(spec_.own_port).level(spec_.own_pin) &&
               board_->gpio(spec_.shared_port).level(spec_.shared_pin);
    }
    uint32_t uart_baud() const {
        const uint32_t b = alive() ? board_->uart(spec_.uart).baud() : 0;
        return b ? b : kDefaultBaud;
    }
    // The peer's line rate differs from the UART's: both ways see framing
    // errors instead of the characters.
    bool mismatched() const {
        termios t;
        if (tcgetattr(master_, &t) != 0) return false;
        const uint32_t peer = termios_baud(cfgetospeed(&t));
        if (!peer) return false;
        const double ratio = double(uart_baud()) / double(peer);
        return ratio < 0.95 || ratio > 1.05;
    }
    SimTime byte_time() const { return 10 * kSec / uart_baud(); }

    // Reads what the peer wrote; an unpowered port drops it. Polls about once
    // a millisecond of wall time, and never slower than one byte time.
    void poll() {
        if (!alive()) return;
        uint8_t buf[256];
        for (;;) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            if (!powered()) continue;
            const bool garble = mismatched();
            for (ssize_t i = 0; i < n; i++) to_board_.push_back(garble ? uint8_t(buf[i] ^ 0xA5) : buf[i]);
        }
        if (!powered()) to_board_.clear();
        if (!sending_) send_next();
        SimTime every = byte_time();
        if (world_->realtime) {
            const SimTime wall_ms = SimTime(double(kMs) * world_->speed);
            if (wall_ms > every) every = wall_ms;
        }
        world_->sched.after(every, [this] { poll(); }, owner_);
    }

    void send_next() {
        if (to_board_.empty() || !alive()) {
            sending_ = false;
            return;
        }
        sending_ = true;
        world_->sched.after(byte_time(), [this] {
            if (!alive()) return;
            if (powered() && !to_board_.empty()) {
                board_->uart(spec_.uart).receive(to_board_.front());
                to_board_.pop_front();
            } else {
                to_board_.clear();
            }
            send_next();
        }, owner_);
    }

    const InstrumentPort &spec_;
    std::string link_, link_made_, pts_;
    int master_ = -1, slave_ = -1;
    int owner_ = 0;
    World *world_ = nullptr;
    Board *board_ = nullptr;
    std::deque<uint8_t> to_board_;
    bool sending_ = false;
};

PortDevices::PortDevices(World &w) : world_(w) {}
PortDevices::~PortDevices() = default;

const char *PortDevices::usage() const {
    return "  --port NAME=pty:PATH  the ctd, optode, aux1 or aux2 port on a new pseudo-terminal instead of\n"
           "                       its model; PATH becomes a symbolic link to it (9600 baud, raw)\n";
}

bool PortDevices::option(int argc, char **argv, int *i, std::string *error) {
    if (std::strcmp(argv[*i], "--port") != 0) return false;
    std::string v;
    if (!option_value(argc, argv, i, "NAME=pty:PATH", &v, error)) return true;
    const size_t eq = v.find('=');
    const int port = instrument_port_find(v.substr(0, eq));
    const std::string how = eq == std::string::npos ? "" : v.substr(eq + 1);
    if (eq == std::string::npos || port < 0)
        *error = "--port '" + v + "': NAME is one of ctd, optode, aux1, aux2 (NAME=pty:PATH)";
    else if (how.rfind("pty:", 0) != 0 || how.size() == 4)
        *error = "--port '" + v + "': expected pty:PATH after " + v.substr(0, eq + 1);
    for (const Request &r : requests_)
        if (error->empty() && r.port == port)
            *error = "--port '" + v + "': the " + kInstrumentPorts[port].name + " port is given twice";
    if (error->empty()) requests_.push_back({port, how.substr(4)});
    return true;
}

bool PortDevices::setup(const SimOptions &, bool, std::string *error) {
    ports_.clear();
    for (const Request &r : requests_) {
        ports_.push_back(std::make_unique<PtyPort>(r.port, r.link));
        if (!ports_.back()->open_pty(error)) return false;
    }
    requests_.clear();
    return true;
}

void PortDevices::attach(Board &b) {
    for (auto &p : ports_) p->attach(world_, b);
}

void PortDevices::detach() {
    for (auto &p : ports_) p->detach();
}
