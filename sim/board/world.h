// Everything of the simulated board that outlives a processor reset: the
// scheduler that owns simulated time, the battery-backed hibernation module,
// the EEPROM store, the console line with its terminal, the statistics, and
// the outside device groups that the program made and handed it. Nothing of
// the simulator keeps state elsewhere (the one exception is Board::current,
// the processor the firmware's register accesses go to).
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chip/hw.h"
#include "chip/tm4c123.h"
#include "peripherals/eeprom_model.h"
#include "peripherals/hib_model.h"
#include "board/record_setting.h"
#include "runtime/scheduler.h"

class UartModel;
class DeviceGroup;

// The ARM image's core (--image): cycles in all boots and in the boots an
// RTC match woke (the scheduled samples), from reset to main and, after a
// power-up, to the first console byte; and the deepest stack use.
struct CpuStats {
    uint64_t boots = 0, cycles = 0, rtc_boots = 0, rtc_boot_cycles = 0;
    uint64_t asleep_cycles = 0, rtc_boot_asleep_cycles = 0;  // of them, asleep (WFE, WFI)
    uint64_t engine_starts = 0, rtc_boot_engine_starts = 0;  // runs of the instruction engine
    uint64_t cycles_to_main = 0, cycles_to_output = 0;
    uint32_t stack_used = 0, stack_size = 0;
};

// Simulated awake time by phase of the firmware's work (the marks of
// chip/hw.h; the ARM image makes none, so all its time is the boot's), each
// with the part spent in the firmware's fixed delays and in waiting for the
// isolated converter's conversions (the waits the work requires), the part
// the core slept through, and of that the part in deep sleep.
struct PhaseStats {
    uint64_t boots = 0, marks = 0;
    SimTime total[HW_PHASE_COUNT] = {}, waits[HW_PHASE_COUNT] = {}, asleep[HW_PHASE_COUNT] = {},
            deep[HW_PHASE_COUNT] = {};
    std::string json() const;
};

// Exception entries (interrupts taken) and wake-up events (an interrupt the
// NVIC does not take become pending, with SEVONPEND), and of those the ones
// in deep sleep, by kind: the tick, each UART, timer 0, the GPIO ports'
// edges, the ADC, the hibernation module.
struct InterruptStats {
    static constexpr int kKinds = 14;
    static const char *const kKindNames[kKinds];
    static int kind(uint32_t vector);
    using Counts = std::array<uint64_t, NUM_VECTORS>;
    enum Which { kTaken, kWoken, kDeepWoken };
    uint64_t boots = 0, counts[3][kKinds] = {};
    void add(const Counts &taken, const Counts &woken, const Counts &deep_woken);
    // Per boot: {"tick": ..., ...}.
    std::string json(Which which) const;
};

struct Stats {
    uint64_t power_ups = 0, wakes_rtc = 0, wakes_pin = 0, resets = 0;
    uint32_t last_wake = 0;  // the latest wake's cause (hibernation status bits), 0 after a power-up
    CpuStats cpu;
    SimTime awake_ns = 0, hibernating_ns = 0;
    // All boots; the boots an RTC match woke; the boots a keystroke woke.
    PhaseStats phases, sample_phases, key_phases;
    InterruptStats interrupts, sample_interrupts;
    void add_interrupts(const InterruptStats::Counts &taken, const InterruptStats::Counts &woken,
                        const InterruptStats::Counts &deep_woken, bool sample) {
        interrupts.add(taken, woken, deep_woken);
        if (sample) sample_interrupts.add(taken, woken, deep_woken);
    }
    uint64_t console_in = 0, console_out = 0;
    std::string json(uint64_t eeprom_programs, const std::string &extra) const;
};

// Why the processor stopped running firmware code.
enum class Stop { None, Hibernate, PowerCycle, Quit };

// The outside end of the console UART: a terminal that sends bytes at the
// UART's line rate and receives what the firmware transmits.
class ConsoleLine {
public:
    explicit ConsoleLine(class World &w) : world_(w) {}
    void send(const std::string &bytes);  // queued, then paced at the line rate
    bool sending() const { return !pending_.empty() || busy_; }
    void transmitted(uint8_t byte);       // from the UART
    std::string output;                   // everything the firmware sent
    std::function<void(uint8_t)> sink;    // terminal, pty or stdout
    std::function<void()> on_output;      // scenario matcher
    std::function<void()> on_sent;        // scenario: the queue has drained
    UartModel *uart = nullptr;            // set while the processor runs
    uint32_t last_baud = 115200;
    // The terminal's own line rate; 0 follows the UART. When it differs from
    // the UART's by more than 5 %, bytes in both directions arrive garbled.
    uint32_t terminal_baud = 0;
    // When set, every byte on the line is written here as one text line:
    // simulated seconds, "in" (to the unit) or "out", the byte in hex.
    std::FILE *log = nullptr;

private:
    void next();
    bool mismatched() const;
    class World &world_;
    std::deque<uint8_t> pending_;
    bool busy_ = false;
};

class World {
public:
    World();
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    Scheduler sched;
    HibModel hib{sched};
    EepromStore eeprom;
    ConsoleLine console{*this};
    Stats stats;
    bool trace = false;

    // Pacing: in real-time mode simulated time follows the wall clock times
    // speed; otherwise it jumps from event to event.
    bool realtime = false;
    double speed = 1.0;
    // Reads terminal input that has arrived (real-time mode), waiting at most
    // timeout_ms; set by the front end.
    std::function<void(int timeout_ms)> poll_input;
    // Writes the board files (real-time mode): while the simulator waits on
    // the wall clock, when the hibernation module has changed (a clock set
    // at the console), at most once a wall second.
    std::function<void()> save_board;

    // Runs events up to target (may stop earlier in real-time mode when input arrives).
    void advance_to(SimTime target);
    // Real-time mode: runs what is due up to the simulated time the wall
    // clock gives now (within the current advance), so that input arriving
    // while the unit waits or hibernates is stamped with the time it came.
    void catch_up();

    Stop stop = Stop::None;
    int exit_status = 0;
    void request_stop(Stop s) {
        if (stop == Stop::None || s == Stop::Quit) stop = s;
    }
    void log(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    // Register accesses that no model handles: each address and kind is
    // reported once on stderr; the count makes tests and scenarios fail.
    void unmodelled(const char *kind, uint32_t addr, const std::string &where);
    uint64_t unmodelled_accesses = 0;
    // Accesses to a peripheral whose clock is not enabled (a bus fault on the
    // chip): reported and counted the same way.
    void unclocked(const char *kind, uint32_t addr, const std::string &where);
    uint64_t unclocked_accesses = 0;
    std::string rtc_text() const;

    // The outside device groups in wiring order, as the program composed
    // them (each board wires them when it is made).
    void set_devices(std::vector<DeviceGroup *> groups) { devices_ = std::move(groups); }
    const std::vector<DeviceGroup *> &devices() const { return devices_; }
    // The configuration record's fields by name (the firmware's table).
    SettingTable settings;

private:
    double wall_origin_ = 0;
    double last_wait_save_ = 0;
    SimTime pacing_target_ = 0;  // the target of the advance in progress
    void report_access(const char *what, const char *kind, uint32_t addr, const std::string &where);
    std::set<std::pair<std::string, uint32_t>> reported_accesses_;
    std::vector<DeviceGroup *> devices_;
};

double wall_seconds();

// One line of the console log (--console-log) into out: simulated seconds
// with six decimals, the direction ("in", "out"), the byte in hex, a line
// feed. Returns its length.
size_t console_log_line(char *out, size_t size, SimTime now, const char *direction, uint8_t byte);
