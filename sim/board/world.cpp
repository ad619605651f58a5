/*
 * Moves simulated time forward, carries the console's bytes and turns the run's counters into
 * JSON. In real-time mode advance_to waits on the wall clock for the next event, polling for input
 * and saving state meanwhile, and catch_up brings simulated time level when input arrives. Bytes
 * sent to the unit are scheduler events, one at a time, so they are delivered only while time
 * advances; what the firmware transmits comes back through transmitted at once.
 */
#include "board/world.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "runtime/cli.h"
#include "peripherals/uart_model.h"
#include "runtime/rtc_calendar.h"
#include "runtime/signals.h"

// The steady clock does not jump when the host's date is set. Its zero is arbitrary, so only
// differences between two calls mean anything.
double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Pacing measures wall time from here: simulated time 0 falls at the construction of the world.
World::World() : wall_origin_(wall_seconds()) {}

World::~World() = default;

std::string PhaseStats::json() const {
    // Indexed by phase number like the arrays of times, so the order must follow the phases of
    // chip/hw.h.
    static const char *const kNames[HW_PHASE_COUNT] = {
        "boot",          "pump",           "converter_power_up", "housekeeping", "readings",     "card_init",
        "file_append",   "console",        "console_drain",      "hibernate_wait", "eeprom_store", "hibernate"};
    SimTime all = 0, waiting = 0, sleeping = 0, deep_sleeping = 0;
    for (int i = 0; i < HW_PHASE_COUNT; i++)
        all += total[i], waiting += waits[i], sleeping += asleep[i], deep_sleeping += deep[i];
    std::ostringstream o;
    o.precision(12);  // nanoseconds over long runs
    o << "{\"boots\": " << boots << ", \"seconds\": " << double(all) / 1e9
      << ", \"seconds_waiting\": " << double(waiting) / 1e9 << ", \"seconds_asleep\": " << double(sleeping) / 1e9
      << ", \"seconds_deep_asleep\": " << double(deep_sleeping) / 1e9;
    // Without marks there is no split by phase to show, and only the sums are written.
    if (marks) {
        o << ", \"phases\": {";
        for (int i = 0; i < HW_PHASE_COUNT; i++)
            o << (i ? ", " : "") << "\"" << kNames[i] << "\": [" << double(total[i]) / 1e9 << ", "
              << double(waits[i]) / 1e9 << ", " << double(asleep[i]) / 1e9 << ", " << double(deep[i]) / 1e9 << "]";
        o << "}";
    }
    o << "}";
    return o.str();
}

// Indexed by the result of kind(), so a change to one needs the same change in the other.
const char *const InterruptStats::kKindNames[kKinds] = {"tick",  "uart0",  "uart1", "uart2", "uart3",
                                                           "uart4", "uart5",  "uart6", "uart7", "timer0",
                                                           "gpio",  "adc0",   "hibernate", "other"};

int InterruptStats::kind(uint32_t vector) {
    static const uint32_t kUarts[8] = {INT_UART0, INT_UART1, INT_UART2, INT_UART3,
                                       INT_UART4, INT_UART5, INT_UART6, INT_UART7};
    if (vector == FAULT_SYSTICK) return 0;
    for (int i = 0; i < 8; i++)
        if (vector == kUarts[i]) return 1 + i;
    if (vector == INT_TIMER0A) return 9;
    // The ports' vectors lie in separate runs, each tested as a half-open range: INT_GPIOA + 4 is
    // the last of the first run.
    if ((vector >= INT_GPIOA && vector < INT_GPIOA + 5) || (vector >= INT_GPIOF && vector < INT_GPIOF + 3) ||
        (vector >= INT_GPIOJ && vector < INT_GPIOJ + 3) || (vector >= INT_GPIOM && vector < INT_GPIOM + 2) ||
        vector == INT_GPIOP)
        return 10;
    if (vector == INT_ADC0SS0) return 11;
    if (vector == INT_HIBERNATE) return 12;
    return 13;
}

// Called once per boot with that boot's counts by vector. boots is the divisor for the averages in
// json().
void InterruptStats::add(const Counts &taken, const Counts &woken, const Counts &deep_woken) {
    boots++;
    for (uint32_t v = 0; v < NUM_VECTORS; v++) {
        counts[kTaken][kind(v)] += taken[v];
        counts[kWoken][kind(v)] += woken[v];
        counts[kDeepWoken][kind(v)] += deep_woken[v];
    }
}

std::string InterruptStats::json(Which which) const {
    std::ostringstream o;
    o.precision(10);
    o << "{";
    // 30 ticks in 4 boots print as 7.5. With no boots the value is 0, since a division by zero
    // would print something that is not JSON.
    for (int k = 0; k < kKinds; k++)
        o << (k ? ", " : "") << "\"" << kKindNames[k] << "\": " << (boots ? double(counts[which][k]) / double(boots) : 0.0);
    o << "}";
    return o.str();
}

// extra goes in verbatim, so it must be empty or whole members that each end in a comma.
// eeprom_programs is written last, without a comma, so that the optional parts before it can all
// end in one.
std::string Stats::json(uint64_t eeprom_programs, const std::string &extra) const {
    std::ostringstream o;
    o << "{\n"
      << "  \"boots\": {\"power_up\": " << power_ups << ", \"wake_rtc\": " << wakes_rtc
      << ", \"wake_pin\": " << wakes_pin << "},\n"
      << "  \"seconds_awake\": " << double(awake_ns) / 1e9 << ",\n"
      << "  \"seconds_hibernating\": " << double(hibernating_ns) / 1e9 << ",\n"
      << "  \"awake_phases\": " << phases.json() << ",\n"
      << "  \"sample_awake_phases\": " << sample_phases.json() << ",\n"
      << "  \"key_awake_phases\": " << key_phases.json() << ",\n"
      << "  \"interrupts\": {\"boots\": " << interrupts.boots << ", \"sample_boots\": " << sample_interrupts.boots
      << ",\n    \"taken_per_boot\": " << interrupts.json(InterruptStats::kTaken)
      << ",\n    \"taken_per_sample\": " << sample_interrupts.json(InterruptStats::kTaken)
      << ",\n    \"wake_events_per_boot\": " << interrupts.json(InterruptStats::kWoken)
      << ",\n    \"wake_events_per_sample\": " << sample_interrupts.json(InterruptStats::kWoken)
      << ",\n    \"deep_wake_events_per_boot\": " << interrupts.json(InterruptStats::kDeepWoken)
      << ",\n    \"deep_wake_events_per_sample\": " << sample_interrupts.json(InterruptStats::kDeepWoken) << "},\n"
      << "  \"console_bytes_in\": " << console_in << ",\n"
      << "  \"console_bytes_out\": " << console_out << ",\n"
      << extra;
    if (cpu.boots) {
        // The averages of cycles are whole-number divisions that drop the fraction. rtc_boots
        // needs its own zero checks because there can be boots with no RTC wake among them.
        o << "  \"cpu\": {\"boots\": " << cpu.boots << ", \"cycles\": " << cpu.cycles
          << ", \"cycles_per_boot\": " << cpu.cycles / cpu.boots << ", \"rtc_wake_boots\": " << cpu.rtc_boots
          << ", \"cycles_per_rtc_wake\": " << (cpu.rtc_boots ? cpu.rtc_boot_cycles / cpu.rtc_boots : 0)
          << ", \"cycles_asleep\": " << cpu.asleep_cycles << ", \"awake_cycles_per_rtc_wake\": "
          << (cpu.rtc_boots ? (cpu.rtc_boot_cycles - cpu.rtc_boot_asleep_cycles) / cpu.rtc_boots : 0)
          << ", \"asleep_cycles_per_rtc_wake\": " << (cpu.rtc_boots ? cpu.rtc_boot_asleep_cycles / cpu.rtc_boots : 0)
          << ", \"engine_starts\": " << cpu.engine_starts << ", \"engine_starts_per_rtc_wake\": "
          << (cpu.rtc_boots ? double(cpu.rtc_boot_engine_starts) / double(cpu.rtc_boots) : 0.0)
          << ", \"cycles_to_main\": " << cpu.cycles_to_main << ", \"cycles_to_first_output\": " << cpu.cycles_to_output
          << ", \"stack_high_water\": " << cpu.stack_used << ", \"stack_size\": " << cpu.stack_size << "},\n";
    }
    o
      << "  \"eeprom_programs\": " << eeprom_programs << "\n"
      << "}\n";
    return o.str();
}

// In real-time mode one call runs at most up to the next due event, so a caller that needs the
// target reached must call again until it is.
void World::advance_to(SimTime target) {
    if (!realtime) {
        sched.run_until(target);
        return;
    }
    // Wait on the wall clock for the first due event or the target, waking
    // early when terminal input arrives (its delivery becomes the next event).
    pacing_target_ = target;
    // Each pass asks the scheduler again for its next event, because input polled in the last pass
    // may have added an earlier one.
    for (;;) {
        if (sim_stop_signal) {
            request_stop(Stop::Quit);
            return;
        }
        const SimTime t = std::min(target, sched.next_time());
        const double wall_now = wall_seconds() - wall_origin_;
        // At speed 2, an event at 4 simulated seconds is due 2 wall seconds after the origin.
        const double t_wall = double(t) / 1e9 / speed;
        if (wall_now >= t_wall) {
            sched.run_until(t);
            return;
        }
        // Waiting anyway: a good moment to store what the EEPROM took, and
        // the hibernation module when it changed (a clock set at the console
        // survives the simulator being killed).
        std::string error;
        // A failed save is only logged, and the wait goes on.
        if (eeprom.unsaved() && !eeprom.save(&error)) log("%s", error.c_str());
        if (hib.unsaved() && save_board && wall_seconds() - last_wait_save_ >= 1.0) {
            save_board();
            last_wait_save_ = wall_seconds();
        }
        // Capped at 100 ms so that a stop signal and unsaved state are looked at regularly during
        // a long wait. The added 1 makes up for the truncation: 0.4 ms becomes 1, not a poll of 0
        // that would spin.
        double wait_ms = (t_wall - wall_now) * 1000.0;
        if (wait_ms > 100) wait_ms = 100;
        if (poll_input) poll_input(int(wait_ms) + 1);
        // The poll may itself have asked for a stop.
        if (stop != Stop::None) return;
    }
}

// With 3 wall seconds gone at speed 2 the time due is 6 s, but a target of 5 s holds it at 5. Time
// is never moved back when the scheduler is already ahead.
void World::catch_up() {
    if (!realtime) return;
    SimTime t = SimTime((wall_seconds() - wall_origin_) * speed * 1e9);
    if (t > pacing_target_) t = pacing_target_;
    if (t > sched.now()) sched.run_until(t);
}

void World::log(const char *fmt, ...) {
    if (!trace) return;
    // A longer message is cut to 511 characters.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "[sim %.6f | RTC %s] %s\n", double(sched.now()) / 1e9, rtc_text().c_str(),
                 printable(buf).c_str());
}

void World::unmodelled(const char *kind, uint32_t addr, const std::string &where) {
    unmodelled_accesses++;
    report_access("unmodelled", kind, addr, where);
}

void World::unclocked(const char *kind, uint32_t addr, const std::string &where) {
    unclocked_accesses++;
    report_access("unclocked", kind, addr, where);
}

// Once per kind of report and address.
void World::report_access(const char *what, const char *kind, uint32_t addr, const std::string &where) {
    // The kind of access is part of the key, so two kinds at one address are each printed once.
    // The callers count before this, so repeats still add to the totals.
    if (!reported_accesses_.insert({std::string(what) + " " + kind, addr}).second) return;
    std::fprintf(stderr, "corvanel-sim: %s %s of 0x%08X (%s)\n", what, kind, addr, where.c_str());
}

std::string World::rtc_text() const { return rtc_format(hib.rtc_seconds()); }

// For 1234567890 ns frac is 890, 390 away from the half and well over the margin of 2, so us is
// 1234568 and the text starts 1.234568. size must be at least 1, for the closing zero.
size_t console_log_line(char *out, size_t size, SimTime now, const char *direction, uint8_t byte) {
    // The text of "%.6f" for the seconds as a double, written by hand: the
    // log takes a line per console byte. The double is within now / 2^52 ns
    // of the exact time; only that close to a half microsecond can its
    // rounding differ from the exact time's, and printf decides.
    const uint64_t frac = now % 1000;
    // now >> 50 is about four times the error bound of now / 2^52, and the 2 covers what the shift
    // drops.
    const uint64_t margin = (now >> 50) + 2;
    if ((frac > 500 ? frac - 500 : 500 - frac) <= margin)
        return size_t(std::snprintf(out, size, "%.6f %s %02x\n", double(now) / 1e9, direction, byte));
    const uint64_t us = (now + 500) / 1000;
    uint64_t seconds = us / 1000000;
    uint32_t micro = uint32_t(us % 1000000);
    char digits[24];
    int n = 0;
    // Collects the digits lowest first, to be copied out in reverse. The do loop gives time 0 its
    // one digit.
    do {
        digits[n++] = char('0' + seconds % 10);
        seconds /= 10;
    } while (seconds);
    size_t i = 0;
    while (n > 0 && i + 1 < size) out[i++] = digits[--n];
    // Places 1 to 6 take the microseconds from the right, keeping leading zeros, and the direction
    // starts at place 8. Stopping it at 16 leaves room for the four characters after it.
    char tail[24] = ".000000 ";
    for (int d = 6; d >= 1; d--, micro /= 10) tail[d] = char('0' + micro % 10);
    static const char hex[] = "0123456789abcdef";
    size_t t = 8;
    for (const char *c = direction; *c && t < 16; c++) tail[t++] = *c;
    tail[t++] = ' ';
    tail[t++] = hex[byte >> 4];
    tail[t++] = hex[byte & 15];
    tail[t++] = '\n';
    for (size_t k = 0; k < t && i + 1 < size; k++) out[i++] = tail[k];
    out[i] = 0;
    return i;
}

static void write_log_line(std::FILE *log, SimTime now, const char *direction, uint8_t byte) {
    char line[64];
    const size_t n = console_log_line(line, sizeof line, now, direction, byte);
    // snprintf returns the length the full text would have had, which can exceed the buffer, so
    // the count is limited to what was stored.
    std::fwrite(line, 1, n < sizeof line ? n : sizeof line - 1, log);
}

// While a byte is under way its event picks up the new ones, and a second chain would break the
// pacing. Sending nothing on an idle line calls on_sent at once.
void ConsoleLine::send(const std::string &bytes) {
    for (char c : bytes) pending_.push_back(uint8_t(c));
    if (!busy_) next();
}

void ConsoleLine::next() {
    if (pending_.empty()) {
        // Cleared before the callback, so that a send from within on_sent starts the line again.
        busy_ = false;
        if (on_sent) on_sent();
        return;
    }
    busy_ = true;
    // With no UART, or one without a rate yet, the last known rate paces the byte.
    const uint32_t uart_baud = (uart && uart->baud()) ? uart->baud() : last_baud;
    last_baud = uart_baud;
    const uint32_t baud = terminal_baud ? terminal_baud : uart_baud;
    // A byte takes ten bit times, with its start and stop bits: about 87 microseconds at 115200
    // baud. The UART is looked up when the byte arrives, not when it was queued, as the unit may
    // have hibernated in between.
    world_.sched.after(10 * kSec / baud, [this] {
        const uint8_t b = pending_.front();
        pending_.pop_front();
        world_.stats.console_in++;
        if (log) write_log_line(log, world_.sched.now(), "in", b);
        if (uart) uart->receive(mismatched() ? uint8_t(b ^ 0xA5) : b);
        else if (world_.hib.hibernating()) world_.hib.wake_pin();  // the byte itself is lost
        next();
    });
}

// 115200 against 9600 is a ratio of 12 and garbles; 115200 against 112500 is 1.024 and passes.
bool ConsoleLine::mismatched() const {
    if (!terminal_baud || !uart || !uart->baud()) return false;
    const double ratio = double(uart->baud()) / double(terminal_baud);
    return ratio < 0.95 || ratio > 1.05;
}

// The log gets the byte as the firmware sent it, before any garbling; output and sink get it as
// the terminal sees it. on_output comes last so that output already holds the byte.
void ConsoleLine::transmitted(uint8_t byte) {
    world_.stats.console_out++;
    if (log) write_log_line(log, world_.sched.now(), "out", byte);
    // A terminal at another line rate sees framing errors, not the characters.
    if (mismatched()) byte = uint8_t(byte ^ 0xA5);
    output.push_back(char(byte));
    // Kept for next(), which needs a rate when the UART is gone.
    if (uart && uart->baud()) last_baud = uart->baud();
    if (sink) sink(byte);
    if (on_output) on_output();
}
