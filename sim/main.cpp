// corvanel-sim: the firmware running on the simulated board.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arm_boot.h"
#include "board.h"
#include "board_files.h"
#include "cpu/elf_image.h"
#include "firmware.h"
#include "rtc_calendar.h"
#include "base/calendar.h"
#include "base/sysdata.h"
#include "scenario.h"
#include "signals.h"
#include "sim_setup.h"
#include "world.h"

namespace {

constexpr uint8_t kQuitKey = 0x1D;  // Ctrl-]

const char kUsage[] =
    "usage: corvanel-sim [options]\n"
    "  --board DIR          board state directory (default ./board), created on first run\n"
    "  --blank-eeprom       a new board's EEPROM is never-programmed (all 0xFF)\n"
    "  --pty                console on a new pseudo-terminal; its path is printed\n"
    "  --speed X            simulated time runs X times faster than wall time\n"
    "  --script FILE        run a console scenario in simulated time, as fast as possible\n"
    "  --set-clock \"YYYY-MM-DD HH:MM:SS\"  set the RTC before power-up\n"
    "  --stats FILE         write a JSON summary at exit\n"
    "  --trace              print simulator events on stderr\n"
    "  --console-log FILE   log every console byte with its simulated time\n"
    "  --firmware PATH      firmware module (default: beside this program)\n"
    "  --image PATH         run this ARM image (corvanel.elf) on an instruction-level core instead\n"
    "On the terminal, Ctrl-] quits the simulator.\n";

termios g_saved_tty;
bool g_tty_raw = false;

void restore_tty() {
    if (g_tty_raw) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_tty);
    g_tty_raw = false;
}


std::string read_file(const std::string &path, bool *ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = bool(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string default_firmware_path(const char *argv0) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, size_t(n)) : std::string(argv0);
    const size_t slash = self.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
    return dir + "/" + CORVANEL_FIRMWARE_MODULE;
}


// Runs the firmware from reset until the processor stops; the board's
// volatile state goes with it.
void run_boot(World &world, Firmware &fw, bool *running) {
    Board board(world);
    sim_attach_devices(world, board);
    Board::current = &board;
    board.set_vectors(fw.vectors);
    jmp_buf stop_jump;
    board.stop_jump = &stop_jump;
    *running = true;
    if (setjmp(stop_jump) == 0) {
        fw.entry();
        std::fprintf(stderr, "corvanel-sim: firmware returned from main\n");
        world.exit_status = 1;
        world.stop = Stop::Quit;
    }
    sim_in_simulator = 0;  // a stop may have left by longjmp from inside the simulator
    *running = false;
    Board::current = nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    SimOptions opt;
    std::string firmware_path = default_firmware_path(argv[0]);
    std::string script_path, stats_path, set_clock, console_log, image_path;
    bool use_pty = false;
    double speed = 1.0;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&](const char *name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "corvanel-sim: %s needs a value\n%s", name, kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--board") opt.board_dir = value("--board");
        else if (a == "--blank-eeprom") opt.blank_eeprom = true;
        else if (a == "--pty") use_pty = true;
        else if (a == "--speed") {
            speed = std::atof(value("--speed").c_str());
            if (!(speed > 0)) {
                std::fprintf(stderr, "corvanel-sim: --speed must be positive\n");
                return 2;
            }
        } else if (a == "--script") script_path = value("--script");
        else if (a == "--set-clock") set_clock = value("--set-clock");
        else if (a == "--stats") stats_path = value("--stats");
        else if (a == "--trace") opt.trace = true;
        else if (a == "--console-log") console_log = value("--console-log");
        else if (a == "--firmware") firmware_path = value("--firmware");
        else if (a == "--image") image_path = value("--image");
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(sim_extra_usage().c_str(), stdout);
            return 0;
        } else if (!sim_extra_option(opt, argc, argv, &i)) {
            std::fprintf(stderr, "corvanel-sim: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    World world;
    world.trace = opt.trace;

    // The scenario is checked whole before anything runs.
    sim_register_verbs();
    std::vector<ScenarioLine> scenario;
    if (!script_path.empty()) {
        bool ok;
        const std::string src = read_file(script_path, &ok);
        if (!ok) {
            std::fprintf(stderr, "corvanel-sim: cannot read %s\n", script_path.c_str());
            return 2;
        }
        std::string err;
        if (!scenario_parse(src, &scenario, &err)) {
            std::fprintf(stderr, "corvanel-sim: %s: %s\n", script_path.c_str(), err.c_str());
            return 2;
        }
    }
    uint32_t clock_value = 0;
    if (!set_clock.empty() && !rtc_parse(set_clock, &clock_value)) {
        std::fprintf(stderr, "corvanel-sim: --set-clock wants \"YYYY-MM-DD HH:MM:SS\" between 2000 and 2136\n");
        return 2;
    }

    ElfImage image;
    std::string err;
    if (!image_path.empty() && !image.load(image_path, &err)) {
        std::fprintf(stderr, "corvanel-sim: %s\n", err.c_str());
        return 2;
    }
    Firmware fw(firmware_path);
    if (!fw.load(&err)) {
        std::fprintf(stderr, "corvanel-sim: cannot load firmware %s: %s\n", firmware_path.c_str(), err.c_str());
        return 2;
    }
    auto factory = reinterpret_cast<void (*)(systemData *)>(fw.symbol("sysdata_factory_defaults"));
    // One simulator per board.
    struct stat board_st;
    if (mkdir(opt.board_dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "corvanel-sim: cannot create board directory %s: %s\n", opt.board_dir.c_str(), std::strerror(errno));
        return 2;
    }
    if (stat(opt.board_dir.c_str(), &board_st) != 0 || !S_ISDIR(board_st.st_mode)) {
        std::fprintf(stderr, "corvanel-sim: board %s is not a directory\n", opt.board_dir.c_str());
        return 2;
    }
    if (!lock_board(opt.board_dir, &err)) {
        std::fprintf(stderr, "corvanel-sim: %s\n", err.c_str());
        return 2;
    }
    if (!sim_setup_board(world, opt, factory, script_path.empty(), &err)) {
        std::fprintf(stderr, "corvanel-sim: %s\n", err.c_str());
        return 2;
    }
    if (!set_clock.empty()) world.hib.set_rtc(clock_value);
    if (!console_log.empty() && !(world.console.log = std::fopen(console_log.c_str(), "w"))) {
        std::fprintf(stderr, "corvanel-sim: cannot write %s\n", console_log.c_str());
        return 2;
    }

    // Console terminal.
    int in_fd = -1, out_fd = STDOUT_FILENO, pty_slave = -1;
    if (!script_path.empty()) {
        world.console.sink = [](uint8_t b) { std::fputc(b, stdout); };
    } else {
        world.realtime = true;
        world.speed = speed;
        if (use_pty) {
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) || unlockpt(master)) {
                std::perror("corvanel-sim: pseudo-terminal");
                return 2;
            }
            const char *name = ptsname(master);
            pty_slave = open(name, O_RDWR | O_NOCTTY);  // kept open so the master never sees a hang-up
            termios t;
            if (pty_slave >= 0 && tcgetattr(pty_slave, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(pty_slave, TCSANOW, &t);
            }
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
            in_fd = out_fd = master;
            std::printf("corvanel-sim: console on %s\n", name);
            std::fflush(stdout);
        } else {
            in_fd = STDIN_FILENO;
            if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_tty) == 0) {
                termios raw = g_saved_tty;
                cfmakeraw(&raw);  // the firmware sends its own CR LF
                tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
                g_tty_raw = true;
                std::atexit(restore_tty);
                std::fprintf(stderr, "corvanel-sim: console on this terminal; Ctrl-] quits\r\n");
            }
        }
        world.console.sink = [out_fd](uint8_t b) {
            if (write(out_fd, &b, 1) < 0) { /* a terminal that is not reading loses output */ }
        };
        const bool stdin_console = !use_pty;
        world.poll_input = [&world, in_fd, stdin_console](int timeout_ms) {
            if (sim_stop_signal) {
                world.request_stop(Stop::Quit);
                return;
            }
            if (in_fd < 0) {
                usleep(useconds_t(timeout_ms) * 1000);
                return;
            }
            pollfd p{in_fd, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return;
            uint8_t buf[256];
            const ssize_t n = read(in_fd, buf, sizeof buf);
            if (n <= 0) {  // end of piped input: keep running until a signal
                usleep(useconds_t(timeout_ms) * 1000);
                return;
            }
            std::string bytes;
            for (ssize_t i = 0; i < n; i++) {
                if (stdin_console && buf[i] == kQuitKey) {
                    world.request_stop(Stop::Quit);
                    return;
                }
                bytes.push_back(char(buf[i]));
            }
            world.catch_up();
            world.console.send(bytes);
        };
    }
    sim_catch_stop_signals();

    std::unique_ptr<ScenarioRunner> runner;
    if (!script_path.empty()) {
        runner = std::make_unique<ScenarioRunner>(world, scenario);
        runner->start();
    }

    // Boot loop: every power-up and wake-up is a processor reset.
    bool woken = false;
    world.hib.on_wake = [&](uint32_t cause) {
        woken = true;
        world.stats.last_wake = cause;
        if (cause == 0x01) world.stats.wakes_rtc++;
        else world.stats.wakes_pin++;
        world.log("wake by %s", cause == 0x01 ? "RTC match" : "wake pin");
    };
    bool running = true;
    world.hib.on_hibernate = [&] {
        if (!running) return;
        world.sched.after(100 * kUs, [&] { world.request_stop(Stop::Hibernate); });
    };
    world.stats.power_ups++;
    world.log("power-up");
    double last_save = 0;
    for (;;) {
        if (!image_path.empty()) {
            const SimTime boot_start = world.sched.now();
            world.stop = Stop::None;
            running = true;
            run_arm_boot(world, image);
            running = false;
            world.stats.awake_ns += world.sched.now() - boot_start;
        } else {
            if (!fw.load(&err)) {
                std::fprintf(stderr, "corvanel-sim: cannot load firmware: %s\n", err.c_str());
                world.exit_status = 2;
                break;
            }
            const SimTime boot_start = world.sched.now();
            world.stop = Stop::None;
            run_boot(world, fw, &running);
            world.stats.awake_ns += world.sched.now() - boot_start;
        }
        // Replacing a file costs the file system about a millisecond, many
        // times a boot's own cost in a scenario: after a boot the board is
        // saved at most once a second of wall time, and always at exit.
        if (wall_seconds() - last_save >= 1.0) {
            sim_save_board(world, opt);
            last_save = wall_seconds();
        }
        if (world.stop == Stop::Quit) break;
        if (world.stop == Stop::PowerCycle) {
            world.stats.power_ups++;
            world.stats.last_wake = 0;
            world.log("power-up");
            continue;
        }
        // Hibernation: only the battery-backed domain runs until a wake source fires.
        const uint32_t match = world.hib.match();
        if (world.hib.wake_enabled(0x8)) world.log("hibernate until %s (or a keystroke)", rtc_format(match).c_str());
        else world.log("hibernate until a keystroke");
        woken = false;
        world.stop = Stop::None;
        world.hib.set_hibernating(true);
        const SimTime sleep_start = world.sched.now();
        while (!woken && world.stop == Stop::None) {
            if (sim_stop_signal) {
                world.request_stop(Stop::Quit);
                break;
            }
            if (!world.realtime && world.sched.empty()) {
                std::fprintf(stderr, "corvanel-sim: hibernating with no wake-up ahead; stopping\n");
                world.exit_status = 1;
                world.request_stop(Stop::Quit);
                break;
            }
            world.advance_to(world.sched.next_time());
        }
        world.hib.set_hibernating(false);
        world.stats.hibernating_ns += world.sched.now() - sleep_start;
        if (world.stop == Stop::Quit) break;
        if (world.stop == Stop::PowerCycle) {
            world.stats.power_ups++;
            world.stats.last_wake = 0;
            world.log("power-up");
        }
    }

    if (sim_stop_signal) {
        std::fprintf(stderr, "corvanel-sim: stopped by signal %d (%s)\n", int(sim_stop_signal), strsignal(sim_stop_signal));
        world.exit_status = 128 + sim_stop_signal;
    }
    sim_save_board(world, opt);
    std::fflush(stdout);
    restore_tty();
    if (pty_slave >= 0) close(pty_slave);
    if (world.console.log) std::fclose(world.console.log);
    if (!stats_path.empty()) {
        std::ofstream s(stats_path);
        s << sim_stats_json(world);
    }
    return world.exit_status;
}
