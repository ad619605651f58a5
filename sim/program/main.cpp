// corvanel-sim: the firmware running on the simulated board.
//
// main is the sequence: options, firmware, scenario, board, console, boot
// loop, exit.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/board_files.h"
#include "board/board.h"
#include "program/board_devices.h"
#include "program/boot_loop.h"
#include "runtime/cli.h"
#include "cpu/elf_image.h"
#include "program/firmware.h"
#include "runtime/rtc_calendar.h"
#include "base/sysdata.h"
#include "scenario/scenario.h"
#include "runtime/signals.h"
#include "program/sim_setup.h"
#include "scenario/terminal.h"
#include "board/world.h"

namespace {

struct CommandLine {
    SimOptions sim;
    std::string firmware_path, script_path, stats_path, set_clock, console_log, image_path, pty_link, script_help;
    bool pty = false, wait_console = false;
    double speed = 1.0;
    SimTime stop_at = 0;  // 0: none
    std::FILE *stats = nullptr;  // opened before the run, written at exit
    bool scripted() const { return !script_path.empty(); }
};

// Above this, simulated nanoseconds computed from the wall clock would
// overflow within a day's run.
constexpr double kMaxSpeed = 100000;

bool take_speed(CommandLine *cmd, const std::string &v, std::string *why) {
    char *end = nullptr;
    const double x = std::strtod(v.c_str(), &end);
    if (end == v.c_str() || *end != '\0' || std::isspace(uint8_t(v[0]))) *why = "'" + v + "' is not a number";
    else if (!std::isfinite(x)) *why = "'" + v + "' is not a finite number";
    else if (!(x > 0)) *why = "'" + v + "' must be above 0";
    else if (x > kMaxSpeed) *why = "'" + v + "' must be at most " + std::to_string(int(kMaxSpeed));
    else cmd->speed = x;
    return why->empty();
}

bool take_clock(CommandLine *cmd, const std::string &v, std::string *why) {
    uint32_t clock;
    if (!rtc_parse(v, &clock)) *why = "'" + v + "' is not a time \"YYYY-MM-DD HH:MM:SS\" from 2000 to 2136-02-07";
    else cmd->set_clock = v;
    return why->empty();
}

bool take_stop_at(CommandLine *cmd, const std::string &v, std::string *why) {
    if (!parse_duration(v, &cmd->stop_at) || cmd->stop_at == 0)
        *why = "'" + v + "' is not a duration above 0 (as 90, 30m, 12h or 7d)";
    return why->empty();
}

enum class Then { Go, Help, ScriptHelp, Version };

// One option of the simulator itself; the device groups add theirs. The
// usage text is made from this table, so every option appears in it.
struct MainOption {
    const char *name;
    const char *value;  // what follows it (nullptr: nothing; "[...]": may be left out)
    const char *help;   // continuation lines start with "\n"
    std::string CommandLine::*text;  // where a text value goes, unless `take` is set
    bool (*take)(CommandLine *, const std::string &, std::string *);
    void (*flag)(CommandLine *);
    Then then;
};

const MainOption kOptions[] = {
    {"--board", "DIR", "board state directory (default ./board), created on first run", nullptr,
     [](CommandLine *c, const std::string &v, std::string *) {
         c->sim.board_dir = v;
         return true;
     },
     nullptr, Then::Go},
    {"--blank-eeprom", nullptr, "a new board's EEPROM is never-programmed (all 0xFF)", nullptr, nullptr,
     [](CommandLine *c) { c->sim.blank_eeprom = true; }, Then::Go},
    {"--pty", "[PATH]",
     "console on a new pseudo-terminal; its path is printed, and PATH (if given)\n"
     "becomes a symbolic link to it while the simulator runs",
     &CommandLine::pty_link, nullptr, [](CommandLine *c) { c->pty = true; }, Then::Go},
    {"--speed", "X", "simulated time runs X times faster than wall time (default 1)", nullptr, take_speed,
     nullptr, Then::Go},
    {"--wait-console", nullptr,
     "with --pty: the board stays unpowered until a terminal opens the\n"
     "pseudo-terminal (or its link), so it sees the banner", nullptr, nullptr,
     [](CommandLine *c) { c->wait_console = true; }, Then::Go},
    {"--stop-at", "T", "end the run after T of simulated time (as 90, 30m, 12h or 7d), the\n"
     "board files written", nullptr, take_stop_at, nullptr, Then::Go},
    {"--script", "FILE", "run a console scenario in simulated time, as fast as possible",
     &CommandLine::script_path, nullptr, nullptr, Then::Go},
    {"--script-help", "[markdown]", "print the scenario lines and what each does (as a Markdown table)",
     &CommandLine::script_help, nullptr, nullptr, Then::ScriptHelp},
    {"--set-clock", "TIME", "set the RTC before power-up; TIME is \"YYYY-MM-DD HH:MM:SS\"", nullptr, take_clock,
     nullptr, Then::Go},
    {"--stats", "FILE", "write a JSON summary at exit", &CommandLine::stats_path, nullptr, nullptr, Then::Go},
    {"--trace", nullptr, "print simulator events on stderr", nullptr, nullptr,
     [](CommandLine *c) { c->sim.trace = true; }, Then::Go},
    {"--console-log", "FILE", "log every console byte with its simulated time", &CommandLine::console_log,
     nullptr, nullptr, Then::Go},
    {"--firmware", "PATH", "firmware module (default: beside this program)", &CommandLine::firmware_path,
     nullptr, nullptr, Then::Go},
    {"--image", "PATH", "run this ARM image (corvanel.elf) on an instruction-level core instead",
     &CommandLine::image_path, nullptr, nullptr, Then::Go},
    {"--no-idle-skip", nullptr,
     "with --image: run every turn of idle loops instead of skipping them\n"
     "(the same results, slower; for comparison)",
     nullptr, nullptr, [](CommandLine *c) { c->sim.skip_idle = false; }, Then::Go},
    {"--version", nullptr, "print the program's name and version", nullptr, nullptr, nullptr, Then::Version},
    {"--help", nullptr, "print this text (also -h)", nullptr, nullptr, nullptr, Then::Help},
    {"-h", nullptr, nullptr, nullptr, nullptr, nullptr, Then::Help},
};

// The one usage text, for --help and every command-line error.
std::string usage(const World &world) {
    std::string text = "usage: corvanel-sim [options]\n";
    auto line = [&](std::string head, const char *help) {
        head = "  " + head;
        head += head.size() < 23 ? std::string(23 - head.size(), ' ') : std::string("  ");
        for (const char *p = help; *p; p++) {
            head += *p;
            if (*p == '\n') head += std::string(23, ' ');
        }
        text += head + "\n";
    };
    // The group options sit among the simulator's own, before --version.
    for (const MainOption &o : kOptions) {
        if (!o.help) continue;
        if (o.then == Then::Version) text += sim_extra_usage(world);
        line(o.value ? std::string(o.name) + " " + o.value : std::string(o.name), o.help);
    }
    return text + "On the terminal, Ctrl-] quits the simulator.\n";
}

std::string version_text() {
    std::string v = "corvanel-sim " CORVANEL_VERSION;
    if (CORVANEL_GIT_DESCRIBE[0]) v += " (" CORVANEL_GIT_DESCRIBE ")";
    return v + "\n";
}

std::string default_firmware_path(const char *argv0) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self = n > 0 ? std::string(buf, size_t(n)) : std::string(argv0);
    const size_t slash = self.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
    return dir + "/" + CORVANEL_FIRMWARE_MODULE;
}

// Takes the simulator's own option at argv[*i]; false if it is not one.
bool main_option(int argc, char **argv, int *i, CommandLine *cmd, Then *then, std::string *error) {
    const MainOption *o = nullptr;
    for (const MainOption &x : kOptions)
        if (std::strcmp(argv[*i], x.name) == 0) o = &x;
    if (!o) return false;
    *then = o->then;
    if (o->flag) o->flag(cmd);
    if (!o->value) return true;
    std::string v;
    if (o->value[0] == '[') {  // an optional value: the next word, unless it is an option
        if (*i + 1 < argc && argv[*i + 1][0] != '-') v = argv[++*i];
        if (o->text) cmd->*(o->text) = v;
        return true;
    }
    if (!option_value(argc, argv, i, o->value, &v, error)) return true;
    if (o->take) {
        std::string why;
        if (!o->take(cmd, v, &why)) *error = std::string(o->name) + ": " + why;
    } else {
        cmd->*(o->text) = v;
    }
    return true;
}

// Reads the command line (the device groups' options go to the world's
// groups); an exit status when the program ends here. A command-line error
// is one line naming it, then the usage, and status 2.
std::optional<int> parse_options(int argc, char **argv, World &world, const ScenarioVerbs &verbs,
                                 CommandLine *cmd) {
    cmd->firmware_path = default_firmware_path(argv[0]);
    for (int i = 1; i < argc; i++) {
        Then then = Then::Go;
        std::string error;
        if (!main_option(argc, argv, &i, cmd, &then, &error) && !sim_extra_option(world, argc, argv, &i, &error))
            error = std::string(argv[i][0] == '-' ? "unknown option '" : "unexpected argument '") + argv[i] + "'";
        if (!error.empty()) {
            sim_message(error);
            std::fputs(usage(world).c_str(), stderr);
            return 2;
        }
        if (then == Then::Help) std::fputs(usage(world).c_str(), stdout);
        if (then == Then::Version) std::fputs(version_text().c_str(), stdout);
        if (then == Then::ScriptHelp) {
            if (cmd->script_help.empty() || cmd->script_help == "markdown") {
                std::fputs((cmd->script_help.empty() ? verbs.usage() : verbs.markdown()).c_str(), stdout);
            } else {
                sim_message("--script-help: '" + cmd->script_help + "' is not a format (only markdown)");
                std::fputs(usage(world).c_str(), stderr);
                return 2;
            }
        }
        if (then != Then::Go) return 0;
    }
    world.trace = cmd->sim.trace;
    if (cmd->wait_console && cmd->scripted()) {
        sim_message("--wait-console: a scenario is its own console (not with --script)");
        std::fputs(usage(world).c_str(), stderr);
        return 2;
    }
    return std::nullopt;
}

// The files the run reads, checked before anything else happens.
bool check_inputs(const CommandLine &cmd) {
    const struct {
        const char *option;
        const std::string &path;
    } inputs[] = {{"--script", cmd.script_path}, {"--firmware", cmd.firmware_path}, {"--image", cmd.image_path}};
    for (const auto &in : inputs) {
        std::string why;
        if (!in.path.empty() && !readable_file(in.path, &why)) {
            sim_message(std::string(in.option) + ": cannot read " + in.path + ": " + why);
            return false;
        }
    }
    return true;
}

// The scenario is checked whole before anything runs.
bool read_scenario(const ScenarioVerbs &verbs, const CommandLine &cmd, std::vector<ScenarioLine> *scenario) {
    if (!cmd.scripted()) return true;
    std::ifstream in(cmd.script_path, std::ios::binary);
    std::ostringstream src;
    src << in.rdbuf();
    if (!in || in.bad()) {
        sim_message("--script: cannot read " + cmd.script_path + ": " + std::strerror(errno));
        return false;
    }
    std::string err;
    if (!scenario_parse(verbs, src.str(), scenario, &err)) {
        sim_message(cmd.script_path + ": " + err);
        return false;
    }
    return true;
}

// Loads the ARM image when one is given, and the firmware module once to
// check it and to copy its description of the configuration record's fields.
bool load_firmware(World &world, Firmware &fw, ElfImage &image, const CommandLine &cmd) {
    std::string err;
    if (!cmd.image_path.empty() && !image.load(cmd.image_path, &err)) {
        sim_message(err);
        return false;
    }
    if (!fw.load(&err)) {
        sim_message("cannot load firmware " + cmd.firmware_path + ": " + err);
        return false;
    }
    const auto *fields = static_cast<const SettingField *>(fw.symbol("kSettingFields"));
    const auto *count = static_cast<const unsigned *>(fw.symbol("kSettingFieldCount"));
    if (fields && count) world.settings.load(fields, *count);
    return true;
}

// The board directory: EEPROM (a new one holds the firmware's factory
// record), clock, outside devices.
bool set_up_board(World &world, const CommandLine &cmd, const Firmware &fw) {
    auto factory = reinterpret_cast<void (*)(systemData *)>(fw.symbol("sysdata_factory_defaults"));
    std::string err;
    // One simulator per board.
    const std::string &dir = cmd.sim.board_dir;
    struct stat board_st;
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        sim_message("cannot create board directory " + dir + ": " + std::strerror(errno));
        return false;
    }
    if (stat(dir.c_str(), &board_st) != 0 || !S_ISDIR(board_st.st_mode)) {
        sim_message("board " + dir + " is not a directory");
        return false;
    }
    if (access(dir.c_str(), W_OK) != 0) {
        sim_message("board " + dir + " is not writable: " + std::strerror(errno));
        return false;
    }
    if (!lock_board(dir, &err) || !sim_setup_board(world, cmd.sim, factory, !cmd.scripted(), &err)) {
        sim_message(err);
        return false;
    }
    uint32_t clock;
    if (!cmd.set_clock.empty() && rtc_parse(cmd.set_clock, &clock)) world.hib.set_rtc(clock);
    return true;
}

// A scenario talks to the console itself and runs as fast as possible; an
// interactive session paces simulated time by the wall clock.
bool open_console(World &world, const CommandLine &cmd, Terminal &terminal) {
    if (cmd.scripted()) {
        world.console.sink = [](uint8_t b) { std::fputc(b, stdout); };
        return true;
    }
    world.realtime = true;
    world.speed = cmd.speed;
    world.save_board = [&world, &cmd] { sim_save_board(world, cmd.sim); };
    return terminal.open(world, cmd.pty, cmd.pty_link, cmd.wait_console);
}

// The files the run writes: the console log from the start, the summary at
// exit (opened now, so that a path it cannot write stops the run before it
// begins).
bool open_outputs(World &world, CommandLine &cmd) {
    const struct {
        const char *option;
        const std::string &path;
        std::FILE **file;
    } outputs[] = {{"--console-log", cmd.console_log, &world.console.log}, {"--stats", cmd.stats_path, &cmd.stats}};
    for (const auto &out : outputs) {
        if (out.path.empty()) continue;
        if (!(*out.file = std::fopen(out.path.c_str(), "w"))) {
            sim_message(std::string(out.option) + ": cannot write " + out.path + ": " + std::strerror(errno));
            return false;
        }
    }
    return true;
}

int finish(World &world, CommandLine &cmd, Terminal &terminal) {
    if (sim_stop_signal) {
        std::fprintf(stderr, "corvanel-sim: stopped by signal %d (%s)\n", int(sim_stop_signal), strsignal(sim_stop_signal));
        world.exit_status = 128 + sim_stop_signal;
    }
    sim_save_board(world, cmd.sim);
    // A scenario fails on any register access the board does not model, and
    // on any to a peripheral whose clock is off (a bus fault on the chip).
    const std::pair<uint64_t, const char *> bad[] = {
        {world.unmodelled_accesses, " unmodelled register accesses"},
        {world.unclocked_accesses, " register accesses to peripherals whose clock is off"},
    };
    for (const auto &b : bad) {
        if (!b.first || !cmd.scripted()) continue;
        sim_message(std::to_string(b.first) + b.second);
        if (world.exit_status == 0) world.exit_status = 1;
    }
    std::fflush(stdout);
    terminal.close();
    if (world.console.log) std::fclose(world.console.log);
    world.console.log = nullptr;
    if (cmd.stats) {
        const std::string json = sim_stats_json(world);
        const bool written = std::fwrite(json.data(), 1, json.size(), cmd.stats) == json.size();
        if (std::fclose(cmd.stats) != 0 || !written) {
            sim_message("--stats: cannot write " + cmd.stats_path + ": " + std::strerror(errno));
            if (world.exit_status == 0) world.exit_status = 1;
        }
        cmd.stats = nullptr;
    }
    return world.exit_status;
}

}  // namespace

int main(int argc, char **argv) {
    World world;
    BoardDevices devices(world);
    CommandLine cmd;
    const ScenarioVerbs verbs(world, world.devices());
    if (const auto status = parse_options(argc, argv, world, verbs, &cmd)) return *status;
    if (!check_inputs(cmd)) return 2;
    Firmware fw(cmd.firmware_path);
    ElfImage image;
    if (!load_firmware(world, fw, image, cmd)) return 2;
    std::vector<ScenarioLine> scenario;
    if (!read_scenario(verbs, cmd, &scenario) || !open_outputs(world, cmd) || !set_up_board(world, cmd, fw))
        return 2;
    sim_catch_stop_signals(Board::leave_spinning_firmware);
    Terminal terminal;
    if (!open_console(world, cmd, terminal)) return 2;
    if (cmd.stop_at) world.sched.at(cmd.stop_at, [&world] { world.request_stop(Stop::Quit); });
    // The board stays unpowered (its clock runs) until a terminal comes.
    if (cmd.wait_console && !terminal.wait_for_peer(world)) return finish(world, cmd, terminal);
    std::unique_ptr<ScenarioRunner> runner;
    if (cmd.scripted()) {
        runner = std::make_unique<ScenarioRunner>(world, verbs, scenario);
        runner->start();
    }
    run_boot_loop(world, fw, cmd.image_path.empty() ? nullptr : &image, cmd.sim);
    return finish(world, cmd, terminal);
}
