#include "arm_boot.h"

#include <algorithm>
#include <cstdio>

#include "board.h"
#include "cli.h"
#include "cpu/arm_cpu.h"
#include "cpu/elf_image.h"
#include "signals.h"
#include "sim_setup.h"
#include "world.h"

namespace {

// The core's view of the board, and the clock that turns its cycles into
// simulated time at the system clock the firmware configured.
class ArmRun : public CpuBus {
public:
    ArmRun(World &w, Board &b, const ElfImage &image) : world_(w), board_(b), cpu_(image, *this) {
        t0_ = w.sched.now();
        clk_ = b.sysctl.sysclk();
    }
    ArmCpu &cpu() { return cpu_; }

    // Simulated time at a cycle count, and the first cycle count at or
    // after a time.
    SimTime time_at(uint64_t cycles) const {
        const uint64_t d = cycles - c0_;
        return t0_ + d / clk_ * kSec + d % clk_ * kSec / clk_;
    }
    uint64_t cycles_at(SimTime t) const {
        if (t == kNever) return UINT64_MAX;
        if (t <= t0_) return c0_;
        const SimTime d = t - t0_;
        return c0_ + d / kSec * clk_ + (d % kSec * clk_ + kSec - 1) / kSec;
    }

    bool read(uint32_t addr, uint32_t *value) override {
        if (!board_.claims(addr)) return false;
        sync();
        *value = board_.read(addr);
        check_events();
        return board_.clocked(addr);  // an unclocked peripheral faults (the board reported it)
    }
    bool write(uint32_t addr, uint32_t value) override {
        if (!board_.claims(addr)) return false;
        sync();
        board_.write(addr, value);
        // A new system clock from here on.
        const uint32_t clk = board_.sysctl.sysclk();
        if (clk != clk_) {
            t0_ = time_at(cpu_.cycles());
            c0_ = cpu_.cycles();
            clk_ = clk;
        }
        check_events();
        return board_.clocked(addr);
    }
    const char *refusal(uint32_t addr) override {
        return board_.claims(addr) ? "whose peripheral's clock is not enabled" : "which no model claims";
    }
    uint32_t pending_interrupt() override { return board_.pending_interrupt(); }
    void interrupt_taken(uint32_t exception) override { board_.interrupt_taken(exception); }

    // Runs the core up to the scheduler's next event (at most until target).
    ArmCpu::Exit run_until(SimTime target) {
        next_ = target;
        return cpu_.run(cycles_at(target));
    }

private:
    // The models see the time of the access.
    void sync() {
        const SimTime t = time_at(cpu_.cycles());
        if (t > world_.sched.now()) world_.sched.run_until(t);
    }
    // The access may have scheduled an event sooner than the run's end, or
    // stopped the processor (or a stop signal came).
    void check_events() {
        const SimTime next = world_.sched.next_time();
        if (next < next_) {
            next_ = next;
            cpu_.limit_to(cycles_at(next));
        }
        if (world_.stop != Stop::None || sim_stop_signal) cpu_.stop();
    }

    World &world_;
    Board &board_;
    ArmCpu cpu_;
    SimTime t0_ = 0;
    uint64_t c0_ = 0;
    uint32_t clk_ = 16000000;
    SimTime next_ = kNever;  // the end of the current run
};

}  // namespace

void run_arm_boot(World &world, const ElfImage &image) {
    Board board(world);
    Board::current = &board;
    ArmRun run(world, board, image);
    ArmCpu &cpu = run.cpu();
    if (!cpu.ok()) {
        std::fprintf(stderr, "corvanel-sim: %s\n", cpu.error().c_str());
        world.exit_status = 2;
        world.request_stop(Stop::Quit);
        Board::current = nullptr;
        return;
    }
    const size_t output_at_reset = world.console.output.size();
    uint64_t first_output = 0;
    while (world.stop == Stop::None) {
        // A stop signal ends the boot between slices, wherever the image is:
        // the slices are short, also when the image never touches the chip.
        if (sim_stop_signal) {
            world.request_stop(Stop::Quit);
            break;
        }
        // Run to the next event, at most 1 ms ahead so that pacing and
        // terminal input keep up.
        const SimTime target = std::min(world.sched.next_time(), world.sched.now() + kMs);
        const ArmCpu::Exit exit = run.run_until(target);
        if (exit == ArmCpu::Exit::Fault) {
            std::fprintf(stderr, "corvanel-sim: CPU fault in %s: %s", printable(image.path()).c_str(),
                         cpu.fault().c_str());
            world.exit_status = 1;
            world.request_stop(Stop::Quit);
            break;
        }
        world.advance_to(run.time_at(cpu.cycles()));
        if (!first_output && world.console.output.size() > output_at_reset) first_output = cpu.cycles();
    }
    // The delay loop's cycles at the system clock the firmware set.
    const uint64_t clk = board.sysctl.sysclk();
    board.account_phases(SimTime(cpu.delay_cycles()) * kSec / clk, SimTime(cpu.card_init_cycles()) * kSec / clk);
    Board::current = nullptr;
    CpuStats &s = world.stats.cpu;
    s.boots++;
    s.cycles += cpu.cycles();
    if (world.stats.last_wake == 0x01) {
        s.rtc_boots++;
        s.rtc_boot_cycles += cpu.cycles();
    }
    s.cycles_to_main = cpu.main_cycles();
    if (world.stats.last_wake == 0 && first_output) s.cycles_to_output = first_output;  // a power-up: the banner
    s.stack_used = std::max(s.stack_used, cpu.stack_used());
    s.stack_size = cpu.stack_size();
}
