// corvanel-sim: the firmware running on the simulated board.
//
// main is the sequence: options, firmware, scenario, board, console, boot
// loop, exit.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board_files.h"
#include "boot_loop.h"
#include "cpu/elf_image.h"
#include "firmware.h"
#include "rtc_calendar.h"
#include "base/sysdata.h"
#include "scenario.h"
#include "signals.h"
#include "sim_setup.h"
#include "terminal.h"
#include "world.h"

namespace {

// Goes to stdout for --help, followed by the device groups' options, and to stderr after an
// unknown option or a missing value.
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

// Filled by parse_options and read by the later steps. An empty path or clock string means the
// option was not given; firmware_path is the exception, as parse_options gives it a default first.
struct CommandLine {
    SimOptions sim;
    std::string firmware_path, script_path, stats_path, set_clock, console_log, image_path;
    bool pty = false;
    double speed = 1.0;
    bool scripted() const { return !script_path.empty(); }
};

// readlink adds no terminating zero, so the string is built from the returned length. Where
// /proc/self/exe cannot be read, argv[0] serves instead, and a bare name without a slash gives the
// current directory. Run as /opt/sim/corvanel-sim, the result is /opt/sim/ plus the module name.
std::string default_firmware_path(const char *argv0) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, size_t(n)) : std::string(argv0);
    const size_t slash = self.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
    return dir + "/" + CORVANEL_FIRMWARE_MODULE;
}

// Reads the command line (the device groups' options go to the world's
// groups); an exit status when the program ends here.
std::optional<int> parse_options(int argc, char **argv, World &world, CommandLine *cmd) {
    cmd->firmware_path = default_firmware_path(argv[0]);
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // Hands back the word after the option and moves i onto it, so the loop's own i++ then
        // steps past it. It is called inside expressions and cannot return a status for
        // parse_options, so a missing value exits with 2 right here.
        auto value = [&](const char *name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "corvanel-sim: %s needs a value\n%s", name, kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--board") cmd->sim.board_dir = value("--board");
        else if (a == "--blank-eeprom") cmd->sim.blank_eeprom = true;
        else if (a == "--pty") cmd->pty = true;
        else if (a == "--speed") {
            cmd->speed = std::atof(value("--speed").c_str());
            // A negated test, so that NaN fails too: atof gives 0 for text that is no number, and
            // NaN compares false with 0 either way.
            if (!(cmd->speed > 0)) {
                std::fprintf(stderr, "corvanel-sim: --speed must be positive\n");
                return 2;
            }
        } else if (a == "--script") cmd->script_path = value("--script");
        else if (a == "--set-clock") cmd->set_clock = value("--set-clock");
        else if (a == "--stats") cmd->stats_path = value("--stats");
        else if (a == "--trace") cmd->sim.trace = true;
        else if (a == "--console-log") cmd->console_log = value("--console-log");
        else if (a == "--firmware") cmd->firmware_path = value("--firmware");
        else if (a == "--image") cmd->image_path = value("--image");
        else if (a == "--help" || a == "-h") {
            // Help ends the run with status 0 as soon as it is reached: mistakes before it are
            // reported first, words after it are not looked at.
            std::fputs(kUsage, stdout);
            std::fputs(sim_extra_usage(world).c_str(), stdout);
            return 0;
        } else if (!sim_extra_option(world, argc, argv, &i)) {
            std::fprintf(stderr, "corvanel-sim: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    uint32_t clock;
    // Checked this early so that a bad date stops the program before the board directory is
    // created. The parsed value is dropped; set_up_board parses the text again when there is a
    // clock to set.
    if (!cmd->set_clock.empty() && !rtc_parse(cmd->set_clock, &clock)) {
        std::fprintf(stderr, "corvanel-sim: --set-clock wants \"YYYY-MM-DD HH:MM:SS\" between 2000 and 2136\n");
        return 2;
    }
    world.trace = cmd->sim.trace;
    return std::nullopt;
}

// The scenario is checked whole before anything runs.
bool read_scenario(World &world, const CommandLine &cmd, std::vector<ScenarioLine> *scenario) {
    // An interactive run passes with the scenario left empty. main calls this before set_up_board,
    // so a script with an error leaves no new board directory behind.
    if (!cmd.scripted()) return true;
    std::ifstream in(cmd.script_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "corvanel-sim: cannot read %s\n", cmd.script_path.c_str());
        return false;
    }
    std::ostringstream src;
    src << in.rdbuf();
    std::string err;
    if (!scenario_parse(world, src.str(), scenario, &err)) {
        std::fprintf(stderr, "corvanel-sim: %s: %s\n", cmd.script_path.c_str(), err.c_str());
        return false;
    }
    return true;
}

// Loads the ARM image when one is given, and the firmware module once to
// check it and to copy its description of the configuration record's fields.
bool load_firmware(World &world, Firmware &fw, ElfImage &image, const CommandLine &cmd) {
    std::string err;
    // The image comes on top of the module and does not replace it: the module is loaded in both
    // cases, because set_up_board takes the factory record from it.
    if (!cmd.image_path.empty() && !image.load(cmd.image_path, &err)) {
        std::fprintf(stderr, "corvanel-sim: %s\n", err.c_str());
        return false;
    }
    if (!fw.load(&err)) {
        std::fprintf(stderr, "corvanel-sim: cannot load firmware %s: %s\n", cmd.firmware_path.c_str(), err.c_str());
        return false;
    }
    const auto *fields = static_cast<const SettingField *>(fw.symbol("kSettingFields"));
    const auto *count = static_cast<const unsigned *>(fw.symbol("kSettingFieldCount"));
    // count points to a variable inside the module, so it is read only once both symbols are
    // found. A module that lacks either one leaves world.settings as it was.
    if (fields && count) world.settings.load(fields, *count);
    return true;
}

// The board directory: EEPROM (a new one holds the firmware's factory
// record), clock, outside devices.
bool set_up_board(World &world, const CommandLine &cmd, const Firmware &fw) {
    // The symbol is looked up by name alone, so the compiler cannot check this cast: the module's
    // function has to keep taking one systemData pointer and returning nothing.
    auto factory = reinterpret_cast<void (*)(systemData *)>(fw.symbol("sysdata_factory_defaults"));
    std::string err;
    // One simulator per board.
    const std::string &dir = cmd.sim.board_dir;
    struct stat board_st;
    // EEXIST passes because the directory is already there after the first run. mkdir also reports
    // EEXIST for a plain file of that name, which the stat below turns away. It makes just the
    // last path component, so a missing parent is an error.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "corvanel-sim: cannot create board directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    if (stat(dir.c_str(), &board_st) != 0 || !S_ISDIR(board_st.st_mode)) {
        std::fprintf(stderr, "corvanel-sim: board %s is not a directory\n", dir.c_str());
        return false;
    }
    // Taken before sim_setup_board, so that a run refused the lock ends before it sets up the
    // board.
    if (!lock_board(dir, &err)) {
        std::fprintf(stderr, "corvanel-sim: %s\n", err.c_str());
        return false;
    }
    if (!sim_setup_board(world, cmd.sim, factory, !cmd.scripted(), &err)) {
        std::fprintf(stderr, "corvanel-sim: %s\n", err.c_str());
        return false;
    }
    uint32_t clock;
    // Comes after sim_setup_board, so that --set-clock has the last word on the clock.
    if (!cmd.set_clock.empty() && rtc_parse(cmd.set_clock, &clock)) world.hib.set_rtc(clock);
    return true;
}

// A scenario talks to the console itself and runs as fast as possible; an
// interactive session paces simulated time by the wall clock.
bool open_console(World &world, const CommandLine &cmd, Terminal &terminal) {
    // Mode "w" empties a log left by an earlier run; finish closes the file.
    if (!cmd.console_log.empty() && !(world.console.log = std::fopen(cmd.console_log.c_str(), "w"))) {
        std::fprintf(stderr, "corvanel-sim: cannot write %s\n", cmd.console_log.c_str());
        return false;
    }
    if (cmd.scripted()) {
        // The return below skips the realtime settings and the terminal, so --speed and --pty have
        // no effect on a scripted run.
        world.console.sink = [](uint8_t b) { std::fputc(b, stdout); };
        return true;
    }
    world.realtime = true;
    world.speed = cmd.speed;
    return terminal.open(world, cmd.pty);
}

// Runs once the boot loop has returned and settles the exit status: a stop signal replaces what
// was there, while unmodelled accesses in a scenario change only a 0, so that an earlier failure
// keeps its own code.
int finish(World &world, const CommandLine &cmd, Terminal &terminal) {
    if (sim_stop_signal) {
        std::fprintf(stderr, "corvanel-sim: stopped by signal %d (%s)\n", int(sim_stop_signal), strsignal(sim_stop_signal));
        // The shell's convention for an end by signal: SIGINT, number 2, gives 130.
        world.exit_status = 128 + sim_stop_signal;
    }
    sim_save_board(world, cmd.sim);
    // A scenario fails on any register access the board does not model.
    if (world.unmodelled_accesses && cmd.scripted()) {
        std::fprintf(stderr, "corvanel-sim: %llu unmodelled register accesses\n",
                     (unsigned long long)world.unmodelled_accesses);
        if (world.exit_status == 0) world.exit_status = 1;
    }
    std::fflush(stdout);
    terminal.close();
    if (world.console.log) std::fclose(world.console.log);
    // world outlives this function, so the pointer is cleared to keep later code from writing to
    // the closed file.
    world.console.log = nullptr;
    // Written last, when exit_status has its final value.
    if (!cmd.stats_path.empty()) {
        std::ofstream s(cmd.stats_path);
        s << sim_stats_json(world);
    }
    return world.exit_status;
}

}  // namespace

// A setup step that fails returns 2 before finish is reached, so no save is made for a board that
// was not set up. Locals are destroyed in reverse order: the runner goes before the scenario and
// the world it was built on, so it has to stay declared after them.
int main(int argc, char **argv) {
    World world;
    CommandLine cmd;
    if (const auto status = parse_options(argc, argv, world, &cmd)) return *status;
    Firmware fw(cmd.firmware_path);
    ElfImage image;
    if (!load_firmware(world, fw, image, cmd)) return 2;
    std::vector<ScenarioLine> scenario;
    if (!read_scenario(world, cmd, &scenario) || !set_up_board(world, cmd, fw)) return 2;
    Terminal terminal;
    if (!open_console(world, cmd, terminal)) return 2;
    sim_catch_stop_signals();
    // Declared outside the if so that the runner lives through run_boot_loop.
    std::unique_ptr<ScenarioRunner> runner;
    if (cmd.scripted()) {
        runner = std::make_unique<ScenarioRunner>(world, scenario);
        runner->start();
    }
    // A null image runs the firmware module itself; otherwise the ARM image runs on the
    // instruction-level core.
    run_boot_loop(world, fw, cmd.image_path.empty() ? nullptr : &image, cmd.sim);
    return finish(world, cmd, terminal);
}
