#include "program/arm_boot.h"

#include <algorithm>
#include <cstdio>

#include "board/board.h"
#include "runtime/cli.h"
#include "cpu/arm_cpu.h"
#include "cpu/elf_image.h"
#include "runtime/signals.h"
#include "program/sim_setup.h"
#include "board/world.h"

namespace {

// The core's view of the board, and the clock that turns its cycles into
// simulated time at the system clock the firmware configured.
class ArmRun : public CpuBus {
public:
    ArmRun(World &w, Board &b, ArmCpu &cpu) : world_(w), board_(b), cpu_(cpu) {
        t0_ = w.sched.now();
        clk_ = b.sysctl.sysclk();
        cpu_.attach(*this);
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
    // Registers whose value changes only when an event runs, and the RTC
    // count, which also moves on at the next second; reading them changes
    // nothing. Every other register may change by itself or when read.
    uint64_t steady_until(uint32_t addr) override {
        const uint32_t page = addr & ~0xFFFu, off = addr & 0xFFFu;
        if (page >= GPIO_PORTA_BASE && page <= GPIO_PORTP_BASE) return off < 0x400 ? next_event() : 0;
        if (page >= UART0_BASE && page <= UART7_BASE) return off == UART_O_FR ? next_event() : 0;
        if (page >= SSI0_BASE && page <= SSI3_BASE) return off == SSI_O_SR ? next_event() : 0;
        if (addr == HIB_BASE + HIB_O_RTCC) return std::min(next_event(), cycles_at(world_.hib.next_count_at()));
        return 0;
    }
    uint32_t pending_interrupt() override { return board_.pending_interrupt(); }
    void interrupt_taken(uint32_t exception) override { board_.interrupt_taken(exception); }

    // The first event that may make an interrupt pending: the core stops
    // there. The quiet timers of the serial ports change no interrupt line;
    // they run when an access next looks (or between runs).
    SimTime next_stop() const { return world_.sched.next_loud_time(board_.core.tick_timer()); }

    // Runs the core up to the next event that may raise an interrupt (at
    // most until target).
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
    // Until the next event of any kind, a register read keeps its value.
    uint64_t next_event() const { return cycles_at(world_.sched.next_time()); }
    // The access may have scheduled an event sooner than the run's end, or
    // stopped the processor (or a stop signal came).
    void check_events() {
        const SimTime next = next_stop();
        if (next < next_) {
            next_ = next;
            cpu_.limit_to(cycles_at(next));
        }
        if (world_.stop != Stop::None || sim_stop_signal) cpu_.stop();
    }

    World &world_;
    Board &board_;
    ArmCpu &cpu_;
    SimTime t0_ = 0;
    uint64_t c0_ = 0;
    uint32_t clk_ = 16000000;
    SimTime next_ = kNever;  // the end of the current run
};

// The core asleep (WFI, WFE): time goes on from event to event, at most
// 1 ms at a time so that pacing and stop signals keep up, until an interrupt
// the NVIC takes is pending (for WFE, one that PRIMASK lets through) or, for
// WFE, an interrupt the NVIC does not take becomes pending (SEVONPEND).
void sleep(World &world, Board &board, ArmRun &run) {
    ArmCpu &cpu = run.cpu();
    const bool wfe = cpu.asleep_in_wfe();
    board.set_asleep(true);
    for (;;) {
        if (board.pending_interrupt() && !(wfe && cpu.primask())) break;
        if (wfe && board.latch_pending()) break;
        if (world.stop != Stop::None || sim_stop_signal) break;
        const SimTime next = world.sched.next_time(), now = world.sched.now();
        world.advance_to(next - now < kMs ? next : now + kMs);
        cpu.sleep_until(run.cycles_at(world.sched.now()));
    }
    board.set_asleep(false);
}

}  // namespace

void run_arm_boot(World &world, ArmCpu &cpu, const ElfImage &image) {
    Board board(world);
    Board::current = &board;
    cpu.reset();
    ArmRun run(world, board, cpu);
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
        // Run to the next event, at most 1 ms ahead on the wall clock so
        // that pacing and terminal input keep up, else at most a second.
        const SimTime target = std::min(run.next_stop(), world.sched.now() + (world.realtime ? kMs : kSec));
        const ArmCpu::Exit exit = run.run_until(target);
        if (exit == ArmCpu::Exit::Fault) {
            std::fprintf(stderr, "corvanel-sim: CPU fault in %s: %s", printable(image.path()).c_str(),
                         cpu.fault().c_str());
            world.exit_status = 1;
            world.request_stop(Stop::Quit);
            break;
        }
        world.advance_to(run.time_at(cpu.cycles()));
        if (exit == ArmCpu::Exit::Sleep) sleep(world, board, run);
        if (!first_output && world.console.output.size() > output_at_reset) first_output = cpu.cycles();
    }
    // The delay loop's cycles at the system clock the firmware set.
    const uint64_t clk = board.sysctl.sysclk();
    board.end_boot(SimTime(cpu.delay_cycles()) * kSec / clk, SimTime(cpu.card_init_cycles()) * kSec / clk);
    Board::current = nullptr;
    CpuStats &s = world.stats.cpu;
    s.boots++;
    s.cycles += cpu.cycles();
    s.asleep_cycles += cpu.asleep_cycles();
    s.engine_starts += cpu.engine_starts();
    if (world.stats.last_wake == 0x01) {
        s.rtc_boots++;
        s.rtc_boot_cycles += cpu.cycles();
        s.rtc_boot_asleep_cycles += cpu.asleep_cycles();
        s.rtc_boot_engine_starts += cpu.engine_starts();
    }
    s.cycles_to_main = cpu.main_cycles();
    if (world.stats.last_wake == 0 && first_output) s.cycles_to_output = first_output;  // a power-up: the banner
    s.stack_used = std::max(s.stack_used, cpu.stack_used());
    s.stack_size = cpu.stack_size();
}
